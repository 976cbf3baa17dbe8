// The process entry on Windows: an exception that ends the program is shown
// in an error box and the exit code stays 0; and rptscan-gui.exe itself, as
// a process with its icon, manifest and window, closed as a user closes it.
#include "app/win32/application.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/exception.h"
#include "window_test_support.h"

namespace {

using namespace window_test;

// IDI_ERROR and RT_MANIFEST, whose macros give narrow texts in this build.
const LPCWSTR kErrorIcon = MAKEINTRESOURCEW(32513);
const LPCWSTR kManifestType = MAKEINTRESOURCEW(24);

// What an error box of this process showed.
struct SeenBox {
    bool found = false;
    std::string text;
    bool errorIcon = false;
};

// The first top-level window of `process` with class `windowClass` (and
// caption `caption` when given), waiting up to 10 s for it.
HWND WaitForWindow(DWORD process, const wchar_t* windowClass, const wchar_t* caption = nullptr) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        for (HWND w = FindWindowExW(nullptr, nullptr, windowClass, caption); w;
             w = FindWindowExW(nullptr, w, windowClass, caption)) {
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            if (owner == process && IsWindowVisible(w)) return w;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
}

// Waits on another thread for this process's error box titled "rptscan",
// notes what it shows and presses its OK button.
std::future<SeenBox> ReadAndDismissErrorBox() {
    return std::async(std::launch::async, [] {
        SeenBox seen;
        const HWND box = WaitForWindow(GetCurrentProcessId(), L"#32770", L"rptscan");
        if (!box) return seen;
        seen.found = true;
        seen.text = TextOf(GetDlgItem(box, 0xFFFF));  // the message box's text
        for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            if ((GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) continue;
            const auto icon = SendMessageW(child, STM_GETICON, 0, 0);
            seen.errorIcon = icon == reinterpret_cast<LRESULT>(LoadIconW(nullptr, kErrorIcon));
        }
        SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
        return seen;
    });
}

TEST(Win32ShowException, ShowsTheMessageWithAFullStopInAnErrorBox) {
    std::future<SeenBox> box = ReadAndDismissErrorBox();
    ShowException("open(C:\\Data\\x.rpt): Access denied");
    const SeenBox seen = box.get();
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.text, "open(C:\\Data\\x.rpt): Access denied.");
    EXPECT_TRUE(seen.errorIcon);
}

TEST(Win32Application, AnExceptionThatEscapesIsShownAndTheExitCodeIsZero) {
    const struct {
        const char* name;
        FormFactory factory;
        const char* shown;
    } cases[] = {
        {"the platform's exception",
         []() -> std::unique_ptr<TfrmMain> {
             throw Exception("CreateWindowEx(TfrmMain): no desktop");
         },
         "CreateWindowEx(TfrmMain): no desktop."},
        {"any other exception, as one with no message",
         []() -> std::unique_ptr<TfrmMain> { throw std::runtime_error("not shown"); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::future<SeenBox> box = ReadAndDismissErrorBox();
        EXPECT_EQ(RunApplication(SW_SHOWNORMAL, c.factory), 0);
        const SeenBox seen = box.get();
        ASSERT_TRUE(seen.found);
        EXPECT_EQ(seen.text, c.shown);
        EXPECT_EQ(frmMain, nullptr);
    }
}

TEST(Win32Application, RunsUntilTheMainWindowClosesAndShowsNothing) {
    TfrmMain* made = nullptr;
    const int code = RunApplication(SW_SHOWNORMAL, [&] {
        auto form = std::make_unique<TfrmMain>(NoSettings());
        made = form.get();
        // Handled by the loop once the window is shown.
        PostMessageW(form->Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
        return form;
    });
    EXPECT_EQ(code, 0);
    EXPECT_NE(made, nullptr);
    EXPECT_EQ(frmMain, nullptr);
    EXPECT_EQ(FindWindowW(L"#32770", L"rptscan"), nullptr);
}

// The program as the build names it, seen from Windows (the Linux root is
// drive Z:).
std::wstring GuiProgram() {
    std::string path = RPTSCAN_GUI_BINARY;
    if (!path.empty() && path[0] == '/') {
        std::replace(path.begin(), path.end(), '/', '\\');
        path = "Z:" + path;
    }
    return win32_test::Wide(path);
}

// The manifest compiled into `program`, as text.
std::string ManifestOf(const std::wstring& program) {
    const HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) return {};
    std::string text;
    if (const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), kManifestType)) {
        const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
        text.assign(bytes, SizeofResource(module, found));
    }
    FreeLibrary(module);
    return text;
}

TEST(Win32GuiProgram, CarriesItsIconAndManifest) {
    const std::wstring program = GuiProgram();
    EXPECT_GE(ExtractIconExW(program.c_str(), -1, nullptr, nullptr, 0), 1u);
    const std::string manifest = ManifestOf(program);
    for (const char* part : {"Microsoft.Windows.Common-Controls", "version=\"6.0.0.0\"",
                             "level=\"asInvoker\"", "PerMonitorV2", "true/pm"}) {
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
    }
}

TEST(Win32GuiProgram, OpensItsWindowIgnoresArgumentsAndClosesWithExitCodeZero) {
    std::wstring line = L"\"" + GuiProgram() + L"\" --help /?";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process));
    const HWND window = WaitForWindow(process.dwProcessId, L"TfrmMain");
    EXPECT_NE(window, nullptr);
    if (window) {
        EXPECT_EQ(TextOf(window), "ORSEK, Inc. - report file scanner");
        // The log box is the window's multi-line edit control.
        HWND log = nullptr;
        for (HWND child = FindWindowExW(window, nullptr, L"Edit", nullptr); child;
             child = FindWindowExW(window, child, L"Edit", nullptr)) {
            if (GetWindowLongPtrW(child, GWL_STYLE) & ES_MULTILINE) log = child;
        }
        ASSERT_NE(log, nullptr);
        EXPECT_TRUE(TextOf(log).starts_with("Creating INI object..."));
        PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 10000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(code, 0u);
    if (WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

}  // namespace
