// bench-window-log-win32: the Windows twin of bench-window-log. The same
// scan, moving every file of one folder into another, with its log going
// into the native window's log box (TfrmMain, shown) or through rptscan.exe's
// standard-output sink (the program itself, output to NUL). Samples
// alternate between the two and the files move back and forth between two
// folders, so every sample is the same job: a flat folder of FILES
// non-report files emptied into an empty sibling.
//
//   bench-window-log-win32 FILES PAIRS RPTSCAN_EXE
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ab_report.h"
#include "app/win32/main_form.h"
#include "platform/utf16.h"

namespace {

std::string TempFolder() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    return WideToUtf8(std::wstring(buffer, n)) + "rptscan-bench-" +
           std::to_string(GetCurrentProcessId()) + "\\";
}

void MakeFiles(const std::string& folder, int count) {
    CreateDirectoryW(Utf8ToWide(folder).c_str(), nullptr);
    for (int i = 0; i < count; ++i) {
        const std::wstring path = Utf8ToWide(folder + "file" + std::to_string(i) + ".rpt");
        const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        const std::string content = "not a report " + std::to_string(i);
        DWORD written = 0;
        WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
        CloseHandle(file);
    }
}

// The bench's own files in `folder` (the scan keeps its lock there too).
std::size_t FilesIn(const std::string& folder) {
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileW(Utf8ToWide(folder + "file*.rpt").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    std::size_t count = 0;
    do {
        count += (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return count;
}

void RemoveFolder(const std::string& folder) {
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileW(Utf8ToWide(folder + "*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveFolder(folder + WideToUtf8(name) + "\\");
            } else {
                DeleteFileW((Utf8ToWide(folder) + name).c_str());
            }
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    RemoveDirectoryW(Utf8ToWide(folder).c_str());
}

// One folder text ending in a backslash as one argument: the backslash before the
// closing quote is doubled, so that it is not read as an escaped quote.
std::wstring FolderArgument(const std::string& folder) {
    return L" \"" + Utf8ToWide(folder) + L"\\\"";
}

// Seconds rptscan.exe takes for one scan, its output going to NUL.
double RunCommand(const std::wstring& program, const std::string& from, const std::string& to) {
    std::wstring line = L"\"" + program + L"\"" + FolderArgument(from) + FolderArgument(to);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE nul =
        CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = nul;
    startup.hStdError = nul;
    PROCESS_INFORMATION process{};
    const auto start = std::chrono::steady_clock::now();
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "bench-window-log-win32: cannot start rptscan.exe\n");
        std::exit(1);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(nul);
    return seconds;
}

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4 || _wtoi(argv[1]) < 1 || _wtoi(argv[2]) < 1) {
        std::fprintf(stderr, "usage: bench-window-log-win32 FILES PAIRS RPTSCAN_EXE\n");
        return 2;
    }
    const int fileCount = _wtoi(argv[1]);
    const int pairs = _wtoi(argv[2]);
    const std::wstring rptscan = argv[3];

    const std::string root = TempFolder();
    CreateDirectoryW(Utf8ToWide(root).c_str(), nullptr);
    const std::string folders[2] = {root + "moves-1\\", root + "moves-2\\"};
    MakeFiles(folders[0], fileCount);
    CreateDirectoryW(Utf8ToWide(folders[1]).c_str(), nullptr);

    // No settings object: the folders are typed into the boxes, as a user may.
    TfrmMain window([] { return std::unique_ptr<CQuorvelSettings>(); });
    window.Show(SW_SHOWNOACTIVATE);
    Pump();

    int sample = 0;  // each sample empties folders[sample % 2] into the other
    auto throughWindow = [&] {
        const std::string& from = folders[sample % 2];
        const std::string& to = folders[++sample % 2];
        SetWindowTextW(window.memoLog, L"");
        SetWindowTextW(window.txtSourceFolder, Utf8ToWide(from).c_str());
        SetWindowTextW(window.txtOutputFolder, Utf8ToWide(to).c_str());
        const auto start = std::chrono::steady_clock::now();
        window.cmdScanClick();
        // The scan runs on a thread of its own; the window takes its log in
        // batches and paints between them, as it does for a user.
        MSG msg;
        while (window.ScanRunning() && GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        UpdateWindow(window.Handle());  // the repaint the user would see
        Pump();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    auto throughCommand = [&] {
        const std::string& from = folders[sample % 2];
        const std::string& to = folders[++sample % 2];
        return RunCommand(rptscan, from, to);
    };

    throughWindow();  // warm-up
    throughCommand();
    bench::AbSamples samples{"scan moving " + std::to_string(fileCount) + " files, log sink",
                             "window log box (rptscan-gui.exe)",
                             "rptscan.exe stdout sink",
                             "s",
                             {},
                             {}};
    for (int i = 0; i < pairs; ++i) {
        samples.a.push_back(throughWindow());
        samples.b.push_back(throughCommand());
    }
    const std::size_t left = FilesIn(folders[0]), arrived = FilesIn(folders[1]);
    const int logLines = static_cast<int>(SendMessageW(window.memoLog, EM_GETLINECOUNT, 0, 0));
    RemoveFolder(root);
    if ((left != 0 && arrived != 0) || left + arrived != static_cast<std::size_t>(fileCount) ||
        logLines < fileCount) {
        std::fprintf(stderr,
                     "bench-window-log-win32: files were not all moved (%zu and %zu left, %d log "
                     "lines)\n",
                     left, arrived, logLines);
        return 1;
    }
    bench::Report(samples);
    return 0;
}
