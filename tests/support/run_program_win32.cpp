/*
 * The Windows RunProgram builds one command line from quoted arguments. It opens inheritable
 * handles: NUL for input, and two files for output and errors. It starts the program with
 * CreateProcessW, waits for it, and then reads the files back.
 */
#include <windows.h>

#include <algorithm>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace test_support {

namespace {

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

// The build runs on Linux, where Wine shows the build machine's root as
// drive Z:; a program path the build names is a path there.
fs::path ProgramPath(std::string program) {
    if (!program.empty() && program[0] == '/') {
        std::replace(program.begin(), program.end(), '/', '\\');
        program = "Z:" + program;
    }
    return PathOf(program);
}

HANDLE Inheritable(const fs::path& path, DWORD access, DWORD disposition) {
    // bInheritHandle, together with the inherit flag passed to CreateProcessW, lets the child use
    // these handles as its standard streams.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

// Windows has no power to drop here: `asOrdinaryUser` changes nothing.
Result RunProgram(const std::string& program, const std::vector<std::string>& args,
                  bool /*asOrdinaryUser*/, const char* stdoutPath) {
    TempDir io;
    const fs::path outPath = stdoutPath ? PathOf(stdoutPath) : PathOf(io / "out");
    const fs::path errPath = PathOf(io / "err");
    const fs::path path = ProgramPath(program);
    std::wstring line = Quoted(path.wstring());
    for (const std::string& arg : args) line += L" " + Quoted(PathOf(arg).wstring());

    // Reading NUL gives end of file at once, so a child that reads standard input does not wait.
    const HANDLE in = Inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
    const HANDLE out = Inheritable(outPath, GENERIC_WRITE, CREATE_ALWAYS);
    const HANDLE err = Inheritable(errPath, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    Result result;
    // If the start fails, the status stays -1 and the files, created empty, are still read.
    if (CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD status = 0;
        // The exit code is kept as int, so codes at or above 0x80000000 become negative.
        if (GetExitCodeProcess(process.hProcess, &status)) result.status = static_cast<int>(status);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    // A handle that failed to open is INVALID_HANDLE_VALUE and is skipped.
    for (const HANDLE handle : {in, out, err}) {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    if (!stdoutPath) result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
}

}  // namespace test_support
