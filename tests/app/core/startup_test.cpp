/*
 * Tests the start-up that runs before the window shows and the helpers around it. RunStartup asks
 * a factory for settings, reads the data folder and derives two folders from it: the source folder
 * is the data folder plus "Data/", and the output folder is that plus "Non-reports/". It logs one
 * line per step to a StringSink and never touches the disk. Parameterised cases cover data folders
 * with and without a trailing separator, and a missing INI file, section or value, where both
 * folders stay empty. Further tests pin the folder texts, the choice of initial focus,
 * RunWindowScan's log and moves, ReleaseSettings, and how exception messages are shown.
 */
#include "app/core/startup.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/app_test_support.h"
#include "support/native_text.h"

namespace {

using namespace app_test;
using test_support::Native;
using test_support::TextOf;

// The suffix is appended to "<tmp>/Product" to form DataDir, so the cases "" and "/" both expect
// exactly one separator before "Data/".
struct StartupCase {
    const char* name;
    const char* dataDirSuffix;  // appended to the temp folder
};

class StartupFromIni : public ::testing::TestWithParam<StartupCase> {};

TEST_P(StartupFromIni, LogsEachStepAndDerivesBothFolders) {
    TempDir tmp;
    const std::string root = tmp.path() + Native("/Product");
    const fs::path windows =
        MakeWindowsDir(tmp, ProductIni(root + Native(GetParam().dataDirSuffix)));

    StringSink log;
    StartupResult result = RunStartup(log, SettingsOn(windows));

    ASSERT_NE(result.settings, nullptr);
    EXPECT_EQ(result.settings->ErrorText, "");
    // Both cases expect the same texts, e.g. for root R: R/Data/ and R/Data/Non-reports/.
    EXPECT_EQ(result.sourceFolder, root + Native("/Data/"));
    EXPECT_EQ(result.outputFolder, root + Native("/Data/Non-reports/"));
    EXPECT_EQ(log.log,
              "Creating INI object...complete.\r\n"
              "Loading source folder...done.\r\n"
              "Creating \"move\" folder...done.\r\n");
    // Nothing is created on disk at start-up; the scan makes the folder.
    EXPECT_FALSE(fs::exists(result.outputFolder));
}

// The name generator reports each instance under its case name rather than an index.
INSTANTIATE_TEST_SUITE_P(DataDir, StartupFromIni,
                         ::testing::Values(StartupCase{"WithoutTrailingSeparator", ""},
                                           StartupCase{"WithTrailingSeparator", "/"}),
                         [](const auto& info) { return std::string(info.param.name); });

// When writeIni is false the Windows folder holds no Vek.ini; errorLine is "" when the INI loads
// but DataDir is blank, so the log then ends right after the "no data folder is set." line.
struct NoDataDirCase {
    const char* name;
    bool writeIni;
    const char* iniText;
    const char* errorLine;  // the settings' message, on a line of its own
};

class StartupWithoutDataDir : public ::testing::TestWithParam<NoDataDirCase> {};

TEST_P(StartupWithoutDataDir, LeavesBothFoldersEmptyAndSaysWhy) {
    TempDir tmp;
    fs::path windows = tmp.Path() / "Windows";
    // The folder exists in every case, so NoIniFile tests a missing file, not a missing folder.
    fs::create_directories(windows);
    if (GetParam().writeIni) WriteFile(windows / "Vek.ini", GetParam().iniText);

    StringSink log;
    StartupResult result = RunStartup(log, SettingsOn(windows));

    ASSERT_NE(result.settings, nullptr);
    EXPECT_EQ(result.sourceFolder, "");
    EXPECT_EQ(result.outputFolder, "");
    EXPECT_EQ(log.log, std::string("Creating INI object...complete.\r\n"
                                   "Loading source folder...no data folder is set.\r\n") +
                           GetParam().errorLine);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupWithoutDataDir,
    ::testing::Values(NoDataDirCase{"NoIniFile", false, "",
                                    "The specified INI file DOES NOT exist.\r\n"},
                      NoDataDirCase{"NoDirectoriesSection", true, "[Options]\r\nUnits=Feet\r\n",
                                    "The specified INI file DOES NOT appear to be valid.\r\n"},
                      NoDataDirCase{"EmptyDataDir", true, "[Directories]\r\nDataDir=\r\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartupWithoutSettings, ReportsFailureWhetherTheFactoryAnswersNullOrThrows) {
    // Three ways to fail: a factory that answers null, one that throws, and an empty
    // SettingsFactory, which would throw std::bad_function_call if called. Each must end in the
    // same single FAILED line with no folders.
    const SettingsFactory factories[] = {
        [] { return std::unique_ptr<CQuorvelSettings>(); },
        []() -> std::unique_ptr<CQuorvelSettings> { throw std::runtime_error("no memory"); },
        SettingsFactory(),
    };
    for (const SettingsFactory& factory : factories) {
        StringSink log;
        StartupResult result = RunStartup(log, factory);
        EXPECT_EQ(result.settings, nullptr);
        EXPECT_EQ(result.sourceFolder, "");
        EXPECT_EQ(result.outputFolder, "");
        EXPECT_EQ(log.log, "Creating INI object...FAILED\r\n");
    }
}

// "/srv/work" and "/srv/work/" both give "/srv/work/Data/", so a separator is added only when
// absent; "/" gives "/Data/". OutputFolderFor is fed a source text that already ends in a
// separator and only appends "Non-reports/".
TEST(FolderTexts, AddOneSeparatorAndTheFixedFolderNames) {
    const struct {
        const char* dataDir;
        const char* source;
    } cases[] = {
        {"/srv/work", "/srv/work/Data/"},
        {"/srv/work/", "/srv/work/Data/"},
        {"/", "/Data/"},
        {"relative", "relative/Data/"},
        {"/srv/with space/é", "/srv/with space/é/Data/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SourceFolderFor(Native(c.dataDir)), Native(c.source)) << c.dataDir;
        EXPECT_EQ(OutputFolderFor(Native(c.source)), Native(std::string(c.source) + "Non-reports/"))
            << c.dataDir;
    }
}

// An empty source box wins whatever the output box holds; a filled source with an empty output box
// gives the output box; only both filled give the Scan button.
TEST(InitialFocus, FollowsWhichBoxesAreFilled) {
    const struct {
        const char* source;
        const char* output;
        FocusTarget expected;
    } cases[] = {
        {"/d/Data/", "/d/Data/Non-reports/", FocusTarget::ScanButton},
        {"", "", FocusTarget::SourceFolder},
        {"", "/d/Out/", FocusTarget::SourceFolder},
        {"/d/Data/", "", FocusTarget::OutputFolder},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InitialFocus(c.source, c.output), c.expected)
            << "source '" << c.source << "' output '" << c.output << "'";
    }
}

// a.rpt holds real report bytes and stays; sub/b.rpt is an impostor and lands directly in
// Non-reports as b.rpt. The count of 2 includes the file in the subfolder, and its log line names
// it relative to the source folder.
TEST(WindowScan, MovesNonReportsAndLogsEachStep) {
    TempDir tmp;
    const fs::path source = tmp.Path() / "Data";
    WriteFile(source / "a.rpt", ReportBytes());
    WriteFile(source / "sub" / "b.rpt", FakeReport());
    // The output folder exists beforehand, so the first line reads "folder exists." and no
    // creation step appears.
    fs::create_directories(source / "Non-reports");

    StringSink log;
    RunWindowScan(TextOf(source) + kPathSeparator, TextOf(source / "Non-reports") + kPathSeparator,
                  log);

    EXPECT_EQ(log.log,
              "Verifying output folder exists...folder exists.\r\n"
              "Loading report file list...2 report files found.\r\n"
              "Scanning report files...\r\n" +
                  Native("/sub/b.rpt is NOT a report file. Moving file...moved.\r\n") +
                  "Report file scan complete.\r\n");
    EXPECT_EQ(ReadFile(source / "a.rpt"), ReportBytes());
    EXPECT_FALSE(fs::exists(source / "sub" / "b.rpt"));
    EXPECT_EQ(ReadFile(source / "Non-reports" / "b.rpt"), FakeReport());
}

// What a terminal would show on standard error, the window shows in its log,
// on a line of its own right after the step that failed.
TEST(WindowScan, ShowsWhyAStepFailedAfterItsLine) {
    TempDir tmp;
    const fs::path source = tmp.Path() / "Data";
    WriteFile(source / "a.rpt", FakeReport());
    // A plain file named "blocker" makes creating blocker/Out impossible, so the scan stops at its
    // second step.
    WriteFile(tmp.Path() / "blocker", "a file where a folder should be");

    StringSink log;
    RunWindowScan(TextOf(source) + kPathSeparator,
                  TextOf(tmp.Path() / "blocker" / "Out") + kPathSeparator, log);

    const std::string steps =
        "Verifying output folder exists...did not exist.\r\n"
        "Creating output folder...FAILED. Exiting scan.\r\n";
    ASSERT_EQ(log.log.substr(0, steps.size()), steps);
    const std::string reason = log.log.substr(steps.size());
    EXPECT_NE(reason.find(TextOf(tmp.Path() / "blocker")), std::string::npos) << reason;
    EXPECT_TRUE(reason.ends_with("\r\n")) << reason;
    // The only "\r\n" in the reason is its last two characters, so the reason is exactly one line.
    EXPECT_EQ(reason.find("\r\n"), reason.size() - 2) << reason;
    // The scan ended before checking any file, so the impostor stays where it was.
    EXPECT_EQ(ReadFile(source / "a.rpt"), FakeReport());
}

// ReleaseSettings takes the pointer by reference, destroys the object and sets the pointer to
// null. The INI bytes afterwards equal those written, so destroying the settings does not rewrite
// the file.
TEST(ReleaseSettings, DestroysTheObjectOnceAndLeavesTheIniAsItWas) {
    TempDir tmp;
    const std::string ini = ProductIni("/srv/work");
    const fs::path windows = MakeWindowsDir(tmp, ini);

    StringSink log;
    StartupResult result = RunStartup(log, SettingsOn(windows));
    ASSERT_NE(result.settings, nullptr);

    ReleaseSettings(result.settings);
    EXPECT_EQ(result.settings, nullptr);
    EXPECT_EQ(ReadFile(windows / "Vek.ini"), ini);

    ReleaseSettings(result.settings);  // holding none is fine
    EXPECT_EQ(result.settings, nullptr);
}

// The rule the cases show: a full stop is added when the last byte sorts after '.', so ':', '5'
// and 'k' get one and '.', '!', ' ' and ')' do not. The last byte of "é", 0xA9, gets one too, so
// bytes compare as unsigned. Empty text stays empty.
TEST(ExceptionDisplayText, AddsAFullStopAfterACharacterSortingAfterIt) {
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {
        {"", ""},
        {"disk full", "disk full."},
        {"open(C:\\x): 5", "open(C:\\x): 5."},
        {"ends in a colon:", "ends in a colon:."},
        {"Done.", "Done."},
        {"Really?!", "Really?!"},
        {"trailing blank ", "trailing blank "},
        {"(in brackets)", "(in brackets)"},
        {"caf\xC3\xA9", "caf\xC3\xA9."},  // a character outside ASCII
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExceptionDisplayText(c.message), c.shown) << c.message;
    }
}

}  // namespace
