// What the native window's tests share: a product whose INI names a data
// folder holding one genuine report and one impostor, the thread's message
// pump run the way the program runs it, keys typed through the system's
// input queue, and the text and box of a control.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "app/win32/main_form.h"
#include "settings/quorvel_settings.h"
#include "support/report_bytes.h"
#include "support/win32_files.h"

namespace window_test {

namespace win32_test = test_support::win32;
using test_support::ReportBytes;
using win32_test::Exists;
using win32_test::ReadFile;
using win32_test::TempDir;
using win32_test::Typed;
using win32_test::WriteFile;

// A control's position and size within its parent's client area.
struct Box {
    int left, top, width, height;
    bool operator==(const Box&) const = default;
};

inline void PrintTo(const Box& box, std::ostream* os) {
    *os << "(" << box.left << ", " << box.top << ", " << box.width << " x " << box.height << ")";
}

inline Box BoxOf(HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// The text of a window or control, also one of another process.
inline std::string TextOf(HWND window) {
    const auto length = static_cast<std::size_t>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
    std::wstring text(length + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
    return win32_test::Utf8(text);
}

inline void SetText(HWND window, const std::string& text) {
    SetWindowTextW(window, win32_test::Wide(text).c_str());
}

inline std::string ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return win32_test::Utf8(name);
}

// The exit code of the last WM_QUIT the pump took from the queue.
inline std::optional<WPARAM>& QuitCode() {
    static std::optional<WPARAM> code;
    return code;
}

// Handles this thread's queued messages as the program's loop does until
// `done` answers true or `timeout` has passed; answers done().
inline bool PumpUntil(TfrmMain& form, const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                QuitCode() = msg.wParam;
            } else {
                form.ProcessMessage(msg);
            }
        }
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// Types keys through the system's input queue, as a keyboard does: each
// stroke presses a key (a virtual-key code) or, negated, releases it.
inline void Strokes(const std::vector<int>& strokes) {
    std::vector<INPUT> inputs;
    for (const int stroke : strokes) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = static_cast<WORD>(stroke < 0 ? -stroke : stroke);
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(input.ki.wVk, MAPVK_VK_TO_VSC));
        input.ki.dwFlags = stroke < 0 ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(input);
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// One key pressed and released while the `held` keys are down.
inline void Press(int key, std::initializer_list<int> held = {}) {
    std::vector<int> strokes(held.begin(), held.end());
    strokes.push_back(key);
    strokes.push_back(-key);
    for (auto it = held.end(); it != held.begin();) strokes.push_back(-*--it);
    Strokes(strokes);
}

// Handles messages until the window's scan has ended and its whole log is in
// the log box.
inline ::testing::AssertionResult WaitForScan(TfrmMain& form) {
    if (PumpUntil(
            form, [&] { return !form.ScanRunning(); }, std::chrono::seconds(30))) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the scan did not end";
}

// Shows the window as the program does and waits until it is the active
// window with the focus on one of its controls.
inline ::testing::AssertionResult ShowAndActivate(TfrmMain& form) {
    form.Show(SW_SHOWNORMAL);
    SetForegroundWindow(form.Handle());
    if (PumpUntil(form, [&] {
            const HWND focus = GetFocus();
            return GetForegroundWindow() == form.Handle() && focus && IsChild(form.Handle(), focus);
        })) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the window did not become active";
}

// Settings built on `windowsDir` instead of the system's Windows folder.
inline SettingsFactory SettingsOn(const std::string& windowsDir) {
    return [windowsDir] { return std::make_unique<CQuorvelSettings>(windowsDir); };
}

using app_test::FakeReport;
using app_test::kStartupLog;
using app_test::NoSettings;

inline const std::string kScanLog =
    "Verifying output folder exists...did not exist.\r\n"
    "Creating output folder...created.\r\n"
    "Loading report file list...2 report files found.\r\n"
    "Scanning report files...\r\n"
    "\\sub\\b.rpt is NOT a report file. Moving file...moved.\r\n"
    "Report file scan complete.\r\n";

// A product whose INI (in a stand-in Windows folder) names <tmp>\Product as
// its data folder, with a genuine report a.rpt and an impostor sub\b.rpt
// below <tmp>\Product\Data.
class WindowTest : public ::testing::Test {
  protected:
    WindowTest()
        : root_(tmp_ / "Product"),
          data_(root_ + "\\Data"),
          windows_(tmp_ / "Windows"),
          ini_(ProductIni(root_)) {
        WriteFile(windows_ + "\\Vek.ini", ini_);
        WriteFile(data_ + "\\a.rpt", ReportBytes());
        WriteFile(data_ + "\\sub\\b.rpt", FakeReport());
        before_ = win32_test::TakeSnapshot({tmp_.path()});
        QuitCode().reset();
    }

    static std::string ProductIni(const std::string& dataDir) {
        return "; product settings\r\n"
               "[Options]\r\n"
               "Units=Feet\r\n"
               "\r\n"
               "[Directories]\r\n"
               "DataDir=" +
               dataDir + "\r\nImageDir=\r\n";
    }

    std::string Source() const { return data_ + "\\"; }
    std::string Output() const { return data_ + "\\Non-reports\\"; }

    // The scan moved the impostor, kept the report, and lost nothing.
    void ExpectScanDone() const {
        EXPECT_EQ(ReadFile(data_ + "\\a.rpt"), ReportBytes());
        EXPECT_FALSE(Exists(data_ + "\\sub\\b.rpt"));
        EXPECT_EQ(ReadFile(Output() + "b.rpt"), FakeReport());
        EXPECT_TRUE(win32_test::Conserved(before_, win32_test::TakeSnapshot({tmp_.path()})));
    }

    // Nothing below the temporary folder changed.
    void ExpectNothingMoved() const {
        EXPECT_EQ(win32_test::TakeSnapshot({tmp_.path()}), before_);
        EXPECT_FALSE(Exists(Output()));
    }

    TempDir tmp_;
    std::string root_;
    std::string data_;
    std::string windows_;
    std::string ini_;
    win32_test::Snapshot before_;
};

}  // namespace window_test
