// rptscan.exe run as a Windows user runs it: a real process with its output
// in files, folders named outside the ANSI code page on its command line and
// in the product's INI file.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "support/report_bytes.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/win32_files.h"

namespace {

using test_support::ReportBytes;
using test_support::Result;
using test_support::win32::Conserved;
using test_support::win32::Exists;
using test_support::win32::Literal;
using test_support::win32::ReadFile;
using test_support::win32::Snapshot;
using test_support::win32::TakeSnapshot;
using test_support::win32::TempDir;
using test_support::win32::WriteFile;

// rptscan.exe as it writes: with Windows line ends.
Result Rptscan(const std::vector<std::string>& args) {
    return test_support::RunProgram(RPTSCAN_BINARY, args);
}

TEST(Win32Rptscan, VersionEndsWithTheWindowsLineEnd) {
    const Result result = Rptscan({"--version"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "rptscan " RPTSCAN_VERSION "\r\n");
}

TEST(Win32Rptscan, FoldersNamedOutsideTheCodePageArriveWhole) {
    TempDir dir;
    // "Données" and "報告": neither fits one ANSI code page.
    const std::string source = dir /
                               "Donn\xC3\xA9"
                               "es\\\xE5\xA0\xB1\xE5\x91\x8A\\";
    const std::string output = source + "Non-reports\\";
    WriteFile(source + "2024\\\xC3\xA9t\xC3\xA9.rpt", "not a report");
    WriteFile(source + "genuine.rpt", ReportBytes());
    const Snapshot before = TakeSnapshot({dir.path()});
    const Result result = Rptscan({source, output});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              "Verifying output folder exists...did not exist.\r\n"
              "Creating output folder...created.\r\n"
              "Loading report file list...2 report files found.\r\n"
              "Scanning report files...\r\n"
              "\\2024\\\xC3\xA9t\xC3\xA9.rpt is NOT a report file. Moving file...moved.\r\n"
              "Report file scan complete.\r\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFile(output + "\xC3\xA9t\xC3\xA9.rpt"), "not a report");
    EXPECT_TRUE(Conserved(before, TakeSnapshot({dir.path()})));
}

TEST(Win32Rptscan, FoldersFromVekIniInTheGivenWindowsFolder) {
    TempDir dir;
    WriteFile(dir / "WINDOWS\\Vek.ini", "[Directories]\r\nDataDir=" + dir.path() + "\r\n");
    WriteFile(dir / "Data\\sub\\x.rpt", "not a report");
    const Result result = Rptscan({"--windows-dir", dir / "WINDOWS"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              "Creating INI object...complete.\r\n"
              "Loading source folder...done.\r\n"
              "Creating \"move\" folder...done.\r\n"
              "Verifying output folder exists...did not exist.\r\n"
              "Creating output folder...created.\r\n"
              "Loading report file list...1 report file found.\r\n"
              "Scanning report files...\r\n"
              "\\sub\\x.rpt is NOT a report file. Moving file...moved.\r\n"
              "Report file scan complete.\r\n");
    EXPECT_EQ(ReadFile(dir / "Data\\Non-reports\\x.rpt"), "not a report");
}

// The product writes its INI file in the ANSI code page: a data folder named
// outside ASCII works as the product names it.
TEST(Win32Rptscan, ADataFolderWrittenInTheAnsiCodePageIsFound) {
    if (GetACP() != 1252) GTEST_SKIP() << "the bytes below are Windows-1252";
    TempDir dir;
    WriteFile(dir / "WINDOWS\\Vek.ini", "[Directories]\r\nDataDir=" + dir.path() +
                                            "\\Donn\xE9"
                                            "es\r\n");
    WriteFile(dir /
                  "Donn\xC3\xA9"
                  "es\\Data\\x.rpt",
              "not a report");
    const Result result = Rptscan({"--windows-dir", dir / "WINDOWS"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("Loading source folder...done.\r\n"), std::string::npos);
    EXPECT_NE(result.out.find("\\x.rpt is NOT a report file. Moving file...moved.\r\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(ReadFile(dir / "Donn\xC3\xA9"
                             "es\\Data\\Non-reports\\x.rpt"),
              "not a report");
}

TEST(Win32Rptscan, AFileHeldOpenFailsTheScanWithItsReasonOnStandardError) {
    TempDir dir;
    WriteFile(dir / "Data\\busy.rpt", "being written");
    const Snapshot before = TakeSnapshot({dir.path()});
    const HANDLE editor = CreateFileW(
        Literal(dir / "Data\\busy.rpt").c_str(), GENERIC_READ | GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(editor, INVALID_HANDLE_VALUE);
    const Result result = Rptscan({dir / "Data\\", dir / "out\\"});
    CloseHandle(editor);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find("\\busy.rpt is NOT a report file. Moving file...FAILED.\r\n"),
              std::string::npos)
        << result.out;
    EXPECT_TRUE(result.err.starts_with("rptscan: MoveFileEx(" + dir / "Data\\busy.rpt" + "): "))
        << result.err;
    EXPECT_TRUE(result.err.ends_with("\r\n")) << result.err;
    EXPECT_FALSE(Exists(dir / "out\\busy.rpt"));
    EXPECT_TRUE(Conserved(before, TakeSnapshot({dir.path()})));
}

// A source folder that cannot be searched ends the command before anything
// is made: one line on standard error that names it, exit status 1.
TEST(Win32Rptscan, ASourceThatCannotBeSearchedFailsAndMakesNothing) {
    TempDir dir;
    WriteFile(dir / "file", "a file, not a folder");
    for (const std::string& source : {dir / "missing\\", dir / "file", std::string()}) {
        SCOPED_TRACE(source);
        const Result result = Rptscan({source, dir / "out\\"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(result.err.starts_with("rptscan: ")) << result.err;
        EXPECT_TRUE(result.err.ends_with("\r\n")) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        if (!source.empty()) {
            EXPECT_NE(result.err.find("(" + source + "): "), std::string::npos) << result.err;
        }
        EXPECT_FALSE(Exists(dir / "out"));
    }
}

// Relative folders are taken from the current folder of the command.
TEST(Win32Rptscan, RelativeFoldersAreTakenFromTheCurrentFolder) {
    TempDir dir;
    WriteFile(dir / "Data\\s\\x.rpt", "not a report");
    wchar_t saved[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, saved);
    ASSERT_TRUE(SetCurrentDirectoryW(Literal(dir.path()).c_str()));
    const Result result = Rptscan({"Data\\", "Data\\Non-reports\\"});
    SetCurrentDirectoryW(saved);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("\\s\\x.rpt is NOT a report file. Moving file...moved.\r\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(ReadFile(dir / "Data\\Non-reports\\x.rpt"), "not a report");
}

}  // namespace
