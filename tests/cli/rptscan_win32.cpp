// rptscan.exe run as a Windows user runs it: a real process with its output
// in files, folders named outside the ANSI code page on its command line.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "support/report_bytes.h"
#include "support/temp_dir.h"
#include "support/win32_files.h"

namespace {

using test_support::ReportBytes;
using test_support::win32::Conserved;
using test_support::win32::Exists;
using test_support::win32::Literal;
using test_support::win32::ReadFile;
using test_support::win32::Snapshot;
using test_support::win32::TakeSnapshot;
using test_support::win32::TempDir;
using test_support::win32::Wide;
using test_support::win32::WriteFile;

struct Result {
    DWORD status = 0xFFFFFFFF;
    std::string out;
    std::string err;
};

// The program as the build names it. The build runs on Linux, where the
// Windows side sees the Linux root as drive Z:.
std::string Program() {
    std::string path = RPTSCAN_BINARY;
    if (!path.empty() && path[0] == '/') {
        std::replace(path.begin(), path.end(), '/', '\\');
        path = "Z:" + path;
    }
    return path;
}

// One argument quoted as the C runtime splits a command line.
std::wstring Quoted(const std::wstring& arg) {
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
}

HANDLE InheritableFile(const std::wstring& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

Result Rptscan(const std::vector<std::string>& args) {
    TempDir io;
    std::wstring line = Quoted(Wide(Program()));
    for (const std::string& arg : args) line += L" " + Quoted(Wide(arg));
    const HANDLE in = InheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING);
    const HANDLE out = InheritableFile(Literal(io / "out"), GENERIC_WRITE, CREATE_ALWAYS);
    const HANDLE err = InheritableFile(Literal(io / "err"), GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    Result result;
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &result.status);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    result.out = ReadFile(io / "out");
    result.err = ReadFile(io / "err");
    return result;
}

TEST(Win32Rptscan, VersionEndsWithTheWindowsLineEnd) {
    const Result result = Rptscan({"--version"});
    EXPECT_EQ(result.status, 0u);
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
    EXPECT_EQ(result.status, 0u) << result.err;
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
    EXPECT_EQ(result.status, 0u) << result.err;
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
    EXPECT_EQ(result.status, 1u);
    EXPECT_NE(result.out.find("\\busy.rpt is NOT a report file. Moving file...FAILED.\r\n"),
              std::string::npos)
        << result.out;
    EXPECT_TRUE(result.err.starts_with("rptscan: MoveFileEx(" + dir / "Data\\busy.rpt" + "): "))
        << result.err;
    EXPECT_TRUE(result.err.ends_with("\r\n")) << result.err;
    EXPECT_FALSE(Exists(dir / "out\\busy.rpt"));
    EXPECT_TRUE(Conserved(before, TakeSnapshot({dir.path()})));
}

}  // namespace
