// rptscan.exe run as a Windows user runs it: a real process with its output
// in files, folders named outside the ANSI code page on its command line and
// in the product's INI file, folders typed with '/' or '\', rooted without a
// drive or relative to a drive, arguments that begin with '/', and files
// explained by names outside the code page.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <utility>

#include "platform/locked_file.h"
#include "support/native_text.h"
#include "support/report_bytes.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/version_info.h"
#include "support/win32_files.h"

namespace {

using test_support::ReportBytes;
using test_support::Result;
using test_support::ScopedCurrentDir;
using test_support::win32::Conserved;
using test_support::win32::Exists;
using test_support::win32::Literal;
using test_support::win32::ReadFile;
using test_support::win32::Snapshot;
using test_support::win32::TakeSnapshot;
using test_support::win32::TempDir;
using test_support::win32::Typed;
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

TEST(Win32Rptscan, HelpNamesTheWindowsFoldersAndKeys) {
    const test_support::Result help = test_support::RunProgram(RPTSCAN_BINARY, {"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* piece : {"Vek.ini in the Windows folder (usually C:\\Windows)",
                              "C:\\Marqueth\\Vek.ini", "Ctrl+Break", "130", "143"}) {
        EXPECT_NE(help.out.find(piece), std::string::npos) << piece << " in " << help.out;
    }
    EXPECT_EQ(help.out.find("/etc"), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find("SIGTERM"), std::string::npos) << help.out;
}

struct Program {
    const char* name;  // the test's
    const char* file;
    const char* path;
    const char* description;
};

class Win32VersionResource : public ::testing::TestWithParam<Program> {};

// What Properties -> Details shows for each program.
TEST_P(Win32VersionResource, NamesTheVersionProductAndCompany) {
    const auto strings = test_support::VersionStrings(GetParam().path);
    EXPECT_EQ(strings, (std::map<std::string, std::string>{
                           {"CompanyName", "ORSEK, Inc."},
                           {"FileDescription", GetParam().description},
                           {"FileVersion", RPTSCAN_VERSION_TEXT},
                           {"OriginalFilename", GetParam().file},
                           {"ProductName", "rptscan"},
                           {"ProductVersion", RPTSCAN_VERSION_TEXT},
                       }));
}

INSTANTIATE_TEST_SUITE_P(
    Of, Win32VersionResource,
    ::testing::Values(Program{"Command", "rptscan.exe", RPTSCAN_BINARY,
                              "ORSEK, Inc. - report file scanner (command line)"},
                      Program{"Window", "rptscan-gui.exe", RPTSCAN_GUI_BINARY,
                              "ORSEK, Inc. - report file scanner"}),
    [](const auto& info) { return std::string(info.param.name); });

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
    EXPECT_TRUE(result.err.starts_with("rptscan: CreateFile(" + dir / "Data\\busy.rpt" + "): "))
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

// Folder texts as a user types them on the command line, and the name the
// log then shows for the impostor Data\sub\x.rpt: the path less all but the
// last character of the typed source text, with '\' below it.
struct TypedCase {
    const char* name;
    std::string source;
    std::string output;
    std::string shown;
};

void PrintTo(const TypedCase& c, std::ostream* os) {
    *os << c.name;
}

class Win32RptscanTypedFolders : public ::testing::TestWithParam<TypedCase> {};

TEST_P(Win32RptscanTypedFolders, ScanAsTypedWithTheOutputBelowTheSource) {
    const TypedCase& c = GetParam();
    TempDir dir;
    WriteFile(dir / "Data\\sub\\x.rpt", "not a report");
    WriteFile(dir / "Data\\genuine.rpt", ReportBytes());
    const Snapshot before = TakeSnapshot({dir.path()});
    // From the temporary folder, where a rooted text read as relative would
    // name no folder at all.
    Result result;
    {
        const ScopedCurrentDir cd(dir.path());
        result = Rptscan({Typed(c.source, dir.path()), Typed(c.output, dir.path())});
    }
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              "Verifying output folder exists...did not exist.\r\n"
              "Creating output folder...created.\r\n"
              "Loading report file list...2 report files found.\r\n"
              "Scanning report files...\r\n" +
                  c.shown +
                  " is NOT a report file. Moving file...moved.\r\n"
                  "Report file scan complete.\r\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFile(dir / "Data\\Non-reports\\x.rpt"), "not a report");
    EXPECT_EQ(ReadFile(dir / "Data\\genuine.rpt"), ReportBytes());
    EXPECT_TRUE(Conserved(before, TakeSnapshot({dir.path()})));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Win32RptscanTypedFolders,
    ::testing::Values(
        TypedCase{"RootedWithSlashes", "{rooted/}/Data/", "{rooted/}/Data/Non-reports/",
                  "/sub\\x.rpt"},
        TypedCase{"RootedWithBackslashes", "{rooted}\\Data\\", "{rooted}\\Data\\Non-reports\\",
                  "\\sub\\x.rpt"},
        TypedCase{"RootedMixed", "{rooted}/Data\\", "{rooted/}/Data/Non-reports\\", "\\sub\\x.rpt"},
        TypedCase{"DriveWithSlashes", "{dir/}/Data/", "{dir/}/Data/Non-reports/", "/sub\\x.rpt"},
        TypedCase{"DriveMixed", "{dir}/Data/", "{dir}\\Data/Non-reports/", "/sub\\x.rpt"},
        TypedCase{"SlashesWithoutTrailingSeparators", "{dir/}/Data", "{dir/}/Data/Non-reports",
                  "a\\sub\\x.rpt"},
        TypedCase{"DriveRelative", "{drive}Data/", "{drive}Data/Non-reports/", "/sub\\x.rpt"},
        TypedCase{"RelativeWithSlashes", "Data/", "Data/Non-reports/", "/sub\\x.rpt"}),
    [](const auto& info) { return std::string(info.param.name); });

// The journal keeps the source folder as typed: --undo takes the files back
// through it, '/' and all.
TEST(Win32Rptscan, UndoPutsBackWhatAScanTypedWithSlashesMoved) {
    TempDir dir;
    WriteFile(dir / "Data\\sub\\x.rpt", "not a report");
    const Snapshot before = TakeSnapshot({dir.path()});
    const ScopedCurrentDir cd(dir.path());
    const std::string output = Typed("{rooted/}/Data/Non-reports/", dir.path());
    Result result = Rptscan({Typed("{rooted/}/Data/", dir.path()), output});
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_EQ(ReadFile(dir / "Data\\Non-reports\\x.rpt"), "not a report");

    result = Rptscan({"--undo", output});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFile(dir / "Data\\sub\\x.rpt"), "not a report");
    EXPECT_FALSE(Exists(dir / "Data\\Non-reports\\x.rpt"));
    EXPECT_TRUE(Conserved(before, TakeSnapshot({dir.path()})));
}

// A rooted --ini text names the file on the current drive.
TEST(Win32Rptscan, ARootedIniTextNamesTheFileOnTheCurrentDrive) {
    TempDir dir;
    WriteFile(dir / "Product\\Vek.ini", "[Directories]\r\nDataDir=" + dir / "Product" + "\r\n");
    WriteFile(dir / "Product\\Data\\sub\\x.rpt", "not a report");
    Result result;
    {
        const ScopedCurrentDir cd(dir.path());
        result = Rptscan({"--ini", Typed("{rooted/}/Product/Vek.ini", dir.path())});
    }
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(
        result.out.starts_with("Creating INI object...complete.\r\n"
                               "Loading source folder...done.\r\n"))
        << result.out;
    EXPECT_EQ(ReadFile(dir / "Product\\Data\\Non-reports\\x.rpt"), "not a report");
}

// Arguments that begin with '/' are folders, except "/?" alone, which asks
// for the help; an unknown option is still bad usage.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string outStart;
    std::string errPart;
};

void PrintTo(const UsageCase& c, std::ostream* os) {
    *os << c.name;
}

class Win32RptscanArguments : public ::testing::TestWithParam<UsageCase> {};

TEST_P(Win32RptscanArguments, AreTakenAsAWindowsUserMeansThem) {
    const UsageCase& c = GetParam();
    TempDir dir;
    const Snapshot before = TakeSnapshot({dir.path()});
    Result result;
    {
        const ScopedCurrentDir cd(dir.path());
        result = Rptscan(c.args);
    }
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    EXPECT_TRUE(result.out.starts_with(c.outStart)) << result.out;
    EXPECT_NE(result.err.find(Typed(c.errPart, dir.path())), std::string::npos) << result.err;
    if (c.status == 0) {
        EXPECT_EQ(result.err, "");
    }
    EXPECT_EQ(TakeSnapshot({dir.path()}), before);
}

INSTANTIATE_TEST_SUITE_P(
    Args, Win32RptscanArguments,
    ::testing::Values(
        UsageCase{"QuestionMarkShowsTheHelp", {"/?"}, 0, "Usage: rptscan [--dry-run]", ""},
        UsageCase{"UnknownOption", {"-x"}, 2, "", "rptscan: "},
        UsageCase{"UnknownOptionBeforeFolders", {"-x", "a", "b"}, 2, "", "(try 'rptscan --help')"},
        UsageCase{"OneSlashFolderIsAFolderNotAnOption",
                  {"/Reports/Data/"},
                  2,
                  "",
                  "expected the folders SOURCE and OUTPUT"},
        UsageCase{"MissingSlashFoldersOnTheCurrentDrive",
                  {"/rptscan-missing/Data/", "/rptscan-missing/Data/Non-reports/"},
                  1,
                  "",
                  "({drive}/rptscan-missing/Data/"}),
    [](const auto& info) { return std::string(info.param.name); });

// --explain reads each file by its name outside the code page, through the
// same reading as the scan, and names it as typed.
TEST(Win32Rptscan, ExplainsFilesNamedOutsideTheCodePage) {
    TempDir dir;
    const std::string genuine = dir /
                                "M\xC3\xBC"
                                "ller-\xC3\x98.rpt";
    const std::string impostor = dir /
                                 "\xC3\x98re-M\xC3\xBC"
                                 "ller.rpt";
    WriteFile(genuine, ReportBytes("1041"));
    WriteFile(impostor, "not a report");
    const Snapshot before = TakeSnapshot({dir.path()});

    Result result = Rptscan({"--explain", genuine, impostor});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(
        result.out,
        genuine + ": a report file (format 2.2, report number 1041)\r\n" + impostor +
            ": NOT a report file: does not begin with \"HEADER\" (begins with \"not a \")\r\n");
    EXPECT_EQ(result.err, "");

    result = Rptscan({"--explain", genuine});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, genuine + ": a report file (format 2.2, report number 1041)\r\n");
    EXPECT_EQ(TakeSnapshot({dir.path()}), before);
}

}  // namespace

namespace {

// A handle the child inherits.
HANDLE Inheritable(const std::string& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(test_support::win32::Wide(path).c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The test's own answer to a console key: handled, so that the key pressed
// for the child leaves the test running.
BOOL WINAPI IgnoreConsoleKey(DWORD) {
    return TRUE;
}

// rptscan.exe waits for another scan's lock, held here, and Ctrl+C is
// pressed in its console: the wait ends at once, and it says so and exits
// with 130.
TEST(Win32RptscanStop, CtrlCEndsTheWaitForAnotherScan) {
    test_support::TempDir dir;
    const std::string data = dir / "Data", out = dir / "out";
    test_support::win32::WriteFile(data + "\\a.rpt", "not a report");
    test_support::win32::MakeFolders(out + "\\");
    // Held as another scan holds it.
    LockedFile lock;
    AnsiString error;
    ASSERT_TRUE(lock.Open(out + "\\.scan-lock", 0, {}, &error)) << error;

    const std::string errPath = dir / "err";
    const HANDLE outFile = Inheritable(dir / "out.txt", GENERIC_WRITE, CREATE_ALWAYS);
    const HANDLE errFile = Inheritable(errPath, GENERIC_WRITE, CREATE_ALWAYS);
    std::string program = RPTSCAN_BINARY;
    if (program[0] == '/') {
        std::replace(program.begin(), program.end(), '/', '\\');
        program = "Z:" + program;
    }
    std::wstring line = L"\"" + test_support::win32::Wide(program) + L"\" \"" +
                        test_support::win32::Wide(data) + L"\\\\\" \"" +
                        test_support::win32::Wide(out) + L"\\\\\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = outFile;
    startup.hStdError = errFile;
    // The console the key goes through, shared with the child: the test's
    // own, or one made for it when it runs without.
    if (!GetConsoleWindow()) AllocConsole();
    SetConsoleCtrlHandler(IgnoreConsoleKey, TRUE);
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                               &startup, &process));
    CloseHandle(outFile);
    CloseHandle(errFile);

    bool waiting = false;
    for (int i = 0; i < 1000 && !waiting; ++i) {
        waiting = ReadFile(errPath).find("waiting for another scan") != std::string::npos;
        if (!waiting) Sleep(10);
    }
    // Every process of the console gets it, as when a person presses it.
    const bool sent = waiting && GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    DWORD status = 0;
    if (sent) WaitForSingleObject(process.hProcess, 10000);
    GetExitCodeProcess(process.hProcess, &status);
    if (status == STILL_ACTIVE) TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    SetConsoleCtrlHandler(IgnoreConsoleKey, FALSE);
    ASSERT_TRUE(waiting) << ReadFile(errPath) << ReadFile(dir / "out.txt") << status;
    if (!sent) GTEST_SKIP() << "no console to press Ctrl+C in here";

    EXPECT_EQ(status, 130u);
    const std::string err = test_support::PlainLineEnds(ReadFile(errPath));
    EXPECT_TRUE(err.ends_with("rptscan: scan stopped; 0 files moved\n")) << err;
    EXPECT_EQ(ReadFile(data + "\\a.rpt"), "not a report");
}

}  // namespace
