/*
 * Runs the rptscan command through the Rptscan helper and checks the status, standard output and
 * standard error it returns, for command lines that need no special file system setup. Help,
 * version and bad usage need no files. The other tests make a fresh TempDir, lay out inputs with
 * WriteFile and read results back with ReadFile. The RptscanFromSettings tests give no folders, so
 * the command reads an INI file, either inside the folder named by --windows-dir or the file named
 * by --ini.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "cli/rptscan_fixture.h"
#include "support/report_bytes.h"

namespace {

using test_support::Native;
using test_support::ReadFile;
using test_support::Result;
using test_support::Snapshot;
using test_support::TempDir;
using test_support::WriteFile;

// The help text must begin with the usage line, come with status 0 and leave standard error empty.
// Its full text is then the yardstick for "/?" below.
TEST(Rptscan, HelpAndVersion) {
    const Result help = Rptscan({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with(
        "Usage: rptscan [--dry-run] [--jobs N] [--wait SECONDS] SOURCE OUTPUT\n"))
        << help.out;
    EXPECT_EQ(help.err, "");

    // As Windows users ask for it.
    const Result windowsHelp = Rptscan({"/?"});
    EXPECT_EQ(windowsHelp.status, 0);
    EXPECT_EQ(windowsHelp.out, help.out);

    const Result version = Rptscan({"--version"});
    EXPECT_EQ(version.status, 0);
    // RPTSCAN_VERSION must be a string literal, because it is joined at compile time with the
    // literals on either side into one expected line.
    EXPECT_EQ(version.out, "rptscan " RPTSCAN_VERSION "\n");
}

// One bad command line. The lambda given to INSTANTIATE_TEST_SUITE_P turns name into the test name
// suffix, so it must be a valid identifier. args go after the program name exactly as given.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;
};

class RptscanUsage : public ::testing::TestWithParam<UsageCase> {};

// Every case must fail the same way: status 2, nothing on standard output, and exactly one message
// line that starts with "rptscan: ". Counting '\n' catches both a second line and a message with
// no line end.
TEST_P(RptscanUsage, BadUsageExitsWithTwoAndOneLineOnStandardError) {
    const Result result = Rptscan(GetParam().args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with("rptscan: ")) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

// --jobs accepts only a plain decimal count from 1 to 1024, so "0x10", " 7", "+5", "010" and "08"
// are refused even though a C conversion would read a number from them. --wait refuses -1 and
// 1000001. The other cases combine modes that exclude each other, or leave out an operand.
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
                      UsageCase{"ExplainWithoutFiles", {"--explain"}},
                      UsageCase{"ExplainAfterAnOption", {"--dry-run", "--explain", "/a"}},
                      UsageCase{"NoJobs", {"--jobs", "0", "/a", "/b"}},
                      UsageCase{"TooManyJobs", {"--jobs", "1025", "/a", "/b"}},
                      UsageCase{"JobsNotANumber", {"--jobs", "many", "/a", "/b"}},
                      UsageCase{"JobsInHexadecimal", {"--jobs", "0x10", "/a", "/b"}},
                      UsageCase{"JobsAfterABlank", {"--jobs", " 7", "/a", "/b"}},
                      UsageCase{"JobsWithASign", {"--jobs", "+5", "/a", "/b"}},
                      UsageCase{"JobsWithALeadingZero", {"--jobs", "010", "/a", "/b"}},
                      UsageCase{"JobsLikeOctal", {"--jobs", "08", "/a", "/b"}},
                      UsageCase{"EmptyWindowsDir", {"--windows-dir", ""}},
                      UsageCase{"EmptyWindowsDirAfterEquals", {"--windows-dir="}},
                      UsageCase{"EmptyIni", {"--ini", ""}},
                      UsageCase{"EmptyIniWithShowSettings", {"--show-settings", "--ini", ""}},
                      UsageCase{"UndoWithJobs", {"--undo", "/o", "--jobs", "2"}},
                      UsageCase{"WaitNotANumber", {"--wait", "long", "/a", "/b"}},
                      UsageCase{"WaitNegative", {"--wait", "-1", "/a", "/b"}},
                      UsageCase{"WaitTooLong", {"--wait", "1000001", "/a", "/b"}},
                      UsageCase{"WaitWithoutSeconds", {"/a", "/b", "--wait"}},
                      UsageCase{"ShowSettingsWithWait", {"--show-settings", "--wait", "5"}}),
    [](const auto& info) { return info.param.name; });

// After "--", "-odd/" is taken as a folder, not as an unknown option. The file in it is not a
// report, so it is moved to out/x.rpt and the run ends with status 0.
TEST(Rptscan, DoubleDashEndsOptions) {
    TempDir dir;
    WriteFile(dir / "-odd/x.rpt", "not a report");
    const Result result = Rptscan({"--", dir / "-odd/", dir / "out/"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadFile(dir / "out/x.rpt"), "not a report");
}

// Without folders the command takes them from the product INI file, with the
// window's start-up log in front of the scan.
class RptscanFromSettings : public ::testing::Test {
  protected:
    // The folder given with --windows-dir. Ini() is the INI file that the tests expect the command
    // to read inside it.
    std::string Windows() const { return dir_ / "WINDOWS"; }
    std::string Ini() const { return dir_ / "WINDOWS/Vek.ini"; }

    TempDir dir_;
};

TEST_F(RptscanFromSettings, ScansTheFoldersBelowDataDir) {
    // CRLF line ends, a comment line and an unrelated section must not disturb the reading of
    // DataDir. DataDir is the temporary folder itself, and the expected log shows the scan working
    // in its Data subfolder.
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
              "Scanning report files...\n" +
                  Native("/sub/x.rpt is NOT a report file. Moving file...moved.\n") +
                  "Report file scan complete.\n");
    // The file lands in Data/Non-reports under its bare name, without the sub folder it came from.
    // The log still named it by its path below the source, /sub/x.rpt.
    EXPECT_EQ(ReadFile(dir_ / "Data/Non-reports/x.rpt"), "not a report");
    EXPECT_EQ(ReadFile(Ini()), ini);
}

// No INI file is written. The run stops after the source step with status 1, and the log gives the
// cause instead of starting a scan.
TEST_F(RptscanFromSettings, NoDataFolderRunsNoScan) {
    const Result result = Rptscan({"--windows-dir", Windows()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
              "Creating INI object...complete.\n"
              "Loading source folder...no data folder is set.\n"
              "The specified INI file DOES NOT exist.\n");
}

// rfind(text, 0) == 0 tests that the output starts with the file line and an empty error line.
// Keys the file lacks, AppDir and PrivateDir, still print with empty values ahead of DataDir.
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
    // A file with no [Directories] section counts as not valid: status 1, with the file still
    // named and the reason on the error line.
    WriteFile(Ini(), "[Other]\nx=1\n");
    const Result result = Rptscan({"--show-settings", "--windows-dir", Windows()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(
        result.out.rfind(
            "file=" + Ini() + "\nerror=The specified INI file DOES NOT appear to be valid.\n", 0),
        0u)
        << result.out;
}

TEST_F(RptscanFromSettings, ShowSettingsLoadsTheFileGivenWithIni) {
    WriteFile(dir_ / "elsewhere/Product.ini", "[Directories]\nDataDir=/srv/other\n");
    const Result result = Rptscan({"--show-settings", "--ini", dir_ / "elsewhere/Product.ini"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.rfind("file=" + dir_ / "elsewhere/Product.ini" + "\nerror=\n", 0), 0u)
        << result.out;
    EXPECT_NE(result.out.find("DataDir=/srv/other\n"), std::string::npos);

    // A --ini file that is missing also gives status 1, with a different reason from the one for
    // an invalid file.
    const Result missing = Rptscan({"--show-settings", "--ini", dir_ / "none.ini"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(
        missing.out.rfind(
            "file=" + dir_ / "none.ini" + "\nerror=The specified INI file DOES NOT exist.\n", 0),
        0u)
        << missing.out;
}

}  // namespace
