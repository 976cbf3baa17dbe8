#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "cli/rptscan_fixture.h"

namespace {

using test_support::Conserved;
using test_support::Exists;
using test_support::ReadFile;
using test_support::Result;
using test_support::RunProgram;
using test_support::Snapshot;
using test_support::TakeSnapshot;
using test_support::TempDir;
using test_support::WriteFile;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(Rptscan, HelpAndVersion) {
    const Result help = Rptscan({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: rptscan [--dry-run] [--jobs N] SOURCE OUTPUT\n"))
        << help.out;
    EXPECT_EQ(help.err, "");

    const Result version = Rptscan({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "rptscan " RPTSCAN_VERSION "\n");
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
};

class RptscanUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(RptscanUsage, BadUsageExitsWithTwoAndOneLineOnStandardError) {
    const Result result = Rptscan(GetParam().args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with("rptscan: ")) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, RptscanUsage,
    ::testing::Values(UsageCase{"WindowsDirWithoutFolder", {"--windows-dir"}},
                      UsageCase{"WindowsDirWithFolders", {"--windows-dir", "/w", "/a", "/b"}},
                      UsageCase{"ShowSettingsWithFolders", {"--show-settings", "/a", "/b"}},
                      UsageCase{"One", {"/tmp"}}, UsageCase{"Three", {"/a", "/b", "/c"}},
                      UsageCase{"UnknownOption", {"--bogus", "/a", "/b"}},
                      UsageCase{"DryRunWithOneFolder", {"--dry-run", "/a"}},
                      UsageCase{"WindowsDirAndIni", {"--windows-dir", "/w", "--ini", "/f"}},
                      UsageCase{"UndoWithFolders", {"--undo", "/o", "/a", "/b"}},
                      UsageCase{"UndoWithoutFolder", {"--undo"}},
                      UsageCase{"NoJobs", {"--jobs", "0", "/a", "/b"}},
                      UsageCase{"TooManyJobs", {"--jobs", "1025", "/a", "/b"}},
                      UsageCase{"JobsNotANumber", {"--jobs", "many", "/a", "/b"}},
                      UsageCase{"UndoWithJobs", {"--undo", "/o", "--jobs", "2"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(RptscanSample, AnyNumberOfJobsPrintsTheSameLogAndMakesTheSameMoves) {
    const Result one = Rptscan({"--jobs", "1", Data(), Output()});
    ASSERT_EQ(one.status, 0) << one.err;
    const Snapshot moved = TakeSnapshot({dir_.path()});
    ASSERT_EQ(Rptscan({"--undo", Output()}).status, 0);
    std::filesystem::remove_all(Output());  // left with only its journal
    ASSERT_EQ(TakeSnapshot({dir_.path()}), before_);
    const Result many = Rptscan({"--jobs", "7", Data(), Output()});
    EXPECT_EQ(many.status, 0) << many.err;
    EXPECT_EQ(many.out, one.out);
    EXPECT_EQ(TakeSnapshot({dir_.path()}), moved);
}

TEST_F(RptscanSample, ScanPrintsTheLogWithPlainLineEnds) {
    const Result result = Rptscan({Data(), Output()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.find('\r'), std::string::npos);
    const auto lines = Lines(result.out);
    ASSERT_GE(lines.size(), 5u) << result.out;
    EXPECT_EQ(lines[0], "Verifying output folder exists...did not exist.");
    EXPECT_EQ(lines[1], "Creating output folder...created.");
    EXPECT_EQ(lines[2], "Loading report file list...12 report files found.");
    EXPECT_EQ(lines[3], "Scanning report files...");
    EXPECT_EQ(lines.back(), "Report file scan complete.");
    const auto moved = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find(" is NOT a report file. Moving file...moved") != std::string::npos;
    });
    EXPECT_EQ(moved, 8);
    EXPECT_EQ(lines.size(), 4u + 8u + 1u);
    EXPECT_TRUE(Conserved(before_, TakeSnapshot({dir_.path()})));
    EXPECT_TRUE(Exists(Output() + "old.RPT.bak"));
    EXPECT_TRUE(Exists(Data() + ".backup/Smith 1041.rpt"));
}

TEST_F(RptscanSample, DryRunChangesNothing) {
    const Result result = Rptscan({"--dry-run", Data(), Output()});
    EXPECT_EQ(result.status, 0) << result.err;
    const auto lines = Lines(result.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Creating output folder...skipped (dry run).");
    const auto skipped = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.ends_with(" is NOT a report file. Moving file...skipped (dry run).");
    });
    EXPECT_EQ(skipped, 8);
    EXPECT_EQ(TakeSnapshot({dir_.path()}), before_);
    EXPECT_FALSE(Exists(Output()));
}

TEST_F(RptscanSample, OutputFolderThatCannotBeMadeExitsWithOne) {
    const Result result = Rptscan({Data(), Data() + "readme.txt/out/"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.out.ends_with("Creating output folder...FAILED. Exiting scan.\n"));
    EXPECT_EQ(TakeSnapshot({dir_.path()}), before_);
}

TEST(Rptscan, DoubleDashEndsOptions) {
    TempDir dir;
    WriteFile(dir / "-odd/x.rpt", "not a report");
    const Result result = Rptscan({"--", dir / "-odd/", dir / "out/"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadFile(dir / "out/x.rpt"), "not a report");
}

TEST(Rptscan, SampleScriptRefusesToOverwriteATree) {
    TempDir dir;
    ASSERT_EQ(RunProgram("/bin/bash", {RPTSCAN_SAMPLE_SCRIPT, dir.path()}).status, 0);
    const Result again = RunProgram("/bin/bash", {RPTSCAN_SAMPLE_SCRIPT, dir.path()});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("already exists"), std::string::npos);
}

// Without folders the command takes them from the product INI file, with the
// window's start-up log in front of the scan.
class RptscanFromSettings : public ::testing::Test {
  protected:
    std::string Windows() const { return dir_ / "WINDOWS"; }
    std::string Ini() const { return dir_ / "WINDOWS/Vek.ini"; }

    TempDir dir_;
};

TEST_F(RptscanFromSettings, ScansTheFoldersBelowDataDir) {
    const std::string ini = "; product settings\r\n[Directories]\r\nDataDir=" + dir_.path() +
                            "\r\n[CAFE]\r\nVendorID=7\r\n";
    WriteFile(Ini(), ini);
    WriteFile(dir_ / "Data/sub/x.rpt", "not a report");
    const Result result = Rptscan({"--windows-dir", Windows()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              "Creating INI object...complete.\n"
              "Loading source folder...done.\n"
              "Creating \"move\" folder...done.\n"
              "Verifying output folder exists...did not exist.\n"
              "Creating output folder...created.\n"
              "Loading report file list...1 report file found.\n"
              "Scanning report files...\n"
              "/sub/x.rpt is NOT a report file. Moving file...moved.\n"
              "Report file scan complete.\n");
    EXPECT_EQ(ReadFile(dir_ / "Data/Non-reports/x.rpt"), "not a report");
    EXPECT_EQ(ReadFile(Ini()), ini);
}

TEST_F(RptscanFromSettings, NoDataFolderRunsNoScan) {
    const Result result = Rptscan({"--windows-dir", Windows()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
              "Creating INI object...complete.\n"
              "Loading source folder...no data folder is set.\n"
              "The specified INI file DOES NOT exist.\n");
}

TEST_F(RptscanFromSettings, ShowSettingsPrintsWhatWasRead) {
    const std::string ini =
        "[Directories]\nDataDir=/srv/data\n[Location Service]\nLabelScale=0.1\n";
    WriteFile(Ini(), ini);
    const Result result = Rptscan({"--show-settings", "--windows-dir", Windows()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.rfind("file=" + Ini() + "\nerror=\n", 0), 0u) << result.out;
    EXPECT_NE(result.out.find("[Directories]\nAppDir=\nPrivateDir=\nDataDir=/srv/data\n"),
              std::string::npos);
    EXPECT_NE(result.out.find("\nLabelScale=0.1\n"), std::string::npos);
    EXPECT_EQ(ReadFile(Ini()), ini);
}

TEST_F(RptscanFromSettings, ShowSettingsReportsAFileThatWasNotLoaded) {
    WriteFile(Ini(), "[Other]\nx=1\n");
    const Result result = Rptscan({"--show-settings", "--windows-dir", Windows()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(
        result.out.rfind(
            "file=" + Ini() + "\nerror=The specified INI file DOES NOT appear to be valid.\n", 0),
        0u)
        << result.out;
}

// A source folder that cannot be searched ends the command before anything
// is made: one line on standard error, exit status 1.
struct SourceCase {
    const char* name;
    const char* source;  // "@" stands for the test's folder
    const char* reason;
};

class RptscanSource : public ::testing::TestWithParam<SourceCase> {};

TEST_P(RptscanSource, ThatCannotBeSearchedFailsAndMakesNothing) {
    TempDir dir;
    WriteFile(dir / "file", "a file, not a folder");
    std::string source = GetParam().source;
    if (source.starts_with("@")) source = dir.path() + source.substr(1);
    const Result result = Rptscan({source, dir / "out/"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with("rptscan: ")) << result.err;
    EXPECT_NE(result.err.find(GetParam().reason), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_FALSE(Exists(dir / "out"));
}

INSTANTIATE_TEST_SUITE_P(
    Folders, RptscanSource,
    ::testing::Values(SourceCase{"Missing", "@/nonexistent/", "/nonexistent/): No such file"},
                      SourceCase{"AFile", "@/file", "/file): Not a directory"},
                      SourceCase{"Empty", "", "the source folder text is empty"}),
    [](const auto& info) { return info.param.name; });

TEST_F(RptscanSample, OutputFolderThatCannotBeMadeSaysWhy) {
    const Result result = Rptscan({Data(), Data() + "readme.txt/out/"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "rptscan: mkdir(" + Data() + "readme.txt): File exists\n");
}

TEST_F(RptscanSample, RelativeFoldersAreTakenFromTheCurrentFolder) {
    const Result result =
        RunProgram("/bin/sh", {"-c", "cd \"$1\" && exec \"$2\" Data/ Data/Non-reports/", "sh",
                               dir_.path(), RPTSCAN_BINARY});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("Creating output folder...created.\n"), std::string::npos);
    EXPECT_NE(result.out.find("\n/2024/March/notes.rpt is NOT a report file. Moving file...moved"),
              std::string::npos)
        << result.out;
    EXPECT_TRUE(Exists(Output() + "notes (2).rpt"));
    EXPECT_TRUE(Conserved(before_, TakeSnapshot({dir_.path()})));
}

TEST_F(RptscanSample, UndoPutsTheLastScanBackOnce) {
    ASSERT_EQ(Rptscan({Data(), Output()}).status, 0);
    const Result dry = Rptscan({"--undo", Output(), "--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(std::count(dry.out.begin(), dry.out.end(), '\n'), 8) << dry.out;
    EXPECT_NE(
        dry.out.find(Data() + "2024/March/notes.rpt: would be restored from " + Output() + "notes"),
        std::string::npos)
        << dry.out;

    const Result undo = Rptscan({"--undo", Output()});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(std::count(undo.out.begin(), undo.out.end(), '\n'), 8) << undo.out;
    EXPECT_EQ(TakeSnapshot({dir_.path()}), before_);

    const Result again = Rptscan({"--undo", Output()});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "nothing to undo in " + Output() + "\n");
    EXPECT_EQ(TakeSnapshot({dir_.path()}), before_);
}

TEST_F(RptscanFromSettings, ShowSettingsLoadsTheFileGivenWithIni) {
    WriteFile(dir_ / "elsewhere/Product.ini", "[Directories]\nDataDir=/srv/other\n");
    const Result result = Rptscan({"--show-settings", "--ini", dir_ / "elsewhere/Product.ini"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.rfind("file=" + dir_ / "elsewhere/Product.ini" + "\nerror=\n", 0), 0u)
        << result.out;
    EXPECT_NE(result.out.find("DataDir=/srv/other\n"), std::string::npos);

    const Result missing = Rptscan({"--show-settings", "--ini", dir_ / "none.ini"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(
        missing.out.rfind(
            "file=" + dir_ / "none.ini" + "\nerror=The specified INI file DOES NOT exist.\n", 0),
        0u)
        << missing.out;
}

}  // namespace
