// The native window, real Win32 controls under a real message loop: the
// shared window suite (window_suite.h) through a Win32 driver, and what only
// this window has: the focus kept when restored, Space on a button and Alt+F4,
// folders typed with '/' or rooted without a drive, the dialog-style
// keyboard, and the design's layout at 96 dpi and scaled to other DPIs.
#include "app/win32/main_form.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/window_suite.h"
#include "support/file_snapshot.h"
#include "support/temp_dir.h"
#include "window_test_support.h"

namespace {

using namespace window_test;

// The lines of text the box shows on the screen: bands of rows with dark
// pixels in the box's client area, read back from the display.
int LinesOnScreen(HWND box) {
    RECT client;
    GetClientRect(box, &client);
    POINT origin{0, 0};
    ClientToScreen(box, &origin);
    const HDC screen = GetDC(nullptr);
    int lines = 0;
    bool inLine = false;
    for (int y = 0; y < client.bottom; ++y) {
        bool ink = false;
        for (int x = 0; x < client.right && !ink; ++x) {
            const COLORREF c = GetPixel(screen, origin.x + x, origin.y + y);
            ink = c != CLR_INVALID && GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 128;
        }
        if (ink && !inLine) ++lines;
        inLine = ink;
    }
    ReleaseDC(nullptr, screen);
    return lines;
}

// The selection of an edit control, in characters of its text.
window_suite::Caret SelectionOf(HWND edit) {
    DWORD start = 0, end = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return {start, end};
}

}  // namespace

// The native window as the shared window suite drives it (window_suite.h).
class Win32WindowDriver : public WindowTest {
  public:
    using Form = TfrmMain;
    static constexpr const char* kSeparator = "\\";

    static void ClickScan(TfrmMain& form) { SendMessageW(form.cmdScan, BM_CLICK, 0, 0); }
    static void AltS(TfrmMain&) { Press('S', {VK_MENU}); }
    static void ClickExit(TfrmMain& form) { SendMessageW(form.cmdExit, BM_CLICK, 0, 0); }
    static void AltX(TfrmMain&) { Press('X', {VK_MENU}); }
    static void CloseBox(TfrmMain& form) {
        PostMessageW(form.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
    }

  protected:
    std::string RootText() const { return root_; }
    const std::string& IniText() const { return ini_; }
    std::string IniOnDisk() const { return ReadFile(windows_ + "\\Vek.ini"); }
    void WriteIni(const std::string& dataDir) const {
        WriteFile(windows_ + "\\Vek.ini", ProductIni(dataDir));
    }
    void RemoveIni() const { DeleteFileW(win32_test::Literal(windows_ + "\\Vek.ini").c_str()); }
    SettingsFactory FromIni() const { return SettingsOn(windows_); }
    const std::string& ScanLog() const { return kScanLog; }
    void ExpectReportAndImpostorStayed() const {
        EXPECT_EQ(ReadFile(data_ + "\\a.rpt"), ReportBytes());
        EXPECT_EQ(ReadFile(data_ + "\\sub\\b.rpt"), FakeReport());
    }
    bool Exists(const std::string& path) const { return win32_test::Exists(path); }
    void AddImpostor(const std::string& name) const {
        WriteFile(data_ + "\\" + name, "not a report: " + name);
    }
    test_support::Snapshot TakeDataSnapshot() const { return test_support::TakeSnapshot({data_}); }
    bool Conserved(const test_support::Snapshot& before) const {
        return test_support::Conserved(before, TakeDataSnapshot());
    }
    std::size_t FilesInOutput() const { return test_support::TakeSnapshot({Output()}).size(); }

    ::testing::AssertionResult ShowAndActivate(TfrmMain& form) {
        window_ = form.Handle();
        return window_test::ShowAndActivate(form);
    }
    // Shown behind the active window, as while its user works elsewhere
    // during a long scan: it paints all the same.
    ::testing::AssertionResult ShowDuringLongScan(TfrmMain& form) {
        window_ = form.Handle();
        form.Show(SW_SHOWNOACTIVATE);
        Idle(form, std::chrono::milliseconds(200));
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult WaitForScan(TfrmMain& form) const {
        return window_test::WaitForScan(form);
    }
    ::testing::AssertionResult WaitUntil(TfrmMain& form, const std::function<bool()>& done) const {
        if (PumpUntil(form, done)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "timed out";
    }
    void Idle(TfrmMain& form, std::chrono::milliseconds time) const {
        PumpUntil(
            form, [] { return false; }, time);
    }
    bool IsOpen(const TfrmMain& form) const {
        return form.Handle() != nullptr && IsWindow(form.Handle()) && !QuitCode().has_value();
    }
    ::testing::AssertionResult WaitUntilClosed(TfrmMain& form) const {
        return WaitUntil(form, [] { return QuitCode().has_value(); });
    }
    // The loop ended with exit code 0 and the window is gone.
    void ExpectEnded(const TfrmMain& form) const {
        ASSERT_TRUE(QuitCode().has_value());
        EXPECT_EQ(*QuitCode(), 0u);
        EXPECT_FALSE(IsWindow(window_));
        EXPECT_EQ(form.Handle(), nullptr);
    }
    // The start-up lines and the scan's so far, painted on the screen.
    void ExpectLogPainted(TfrmMain& form) const {
        int lines = static_cast<int>(SendMessageW(form.memoLog, EM_GETLINECOUNT, 0, 0));
        // The empty line after the last line end has no ink.
        if (Log(form).ends_with("\r\n")) --lines;
        EXPECT_GE(lines, 7);
        EXPECT_TRUE(PumpUntil(
            form, [&] { return LinesOnScreen(form.memoLog) >= lines; }, std::chrono::seconds(2)))
            << LinesOnScreen(form.memoLog) << " of " << lines << " lines on the screen";
    }

    std::string Log(const TfrmMain& form) const { return TextOf(form.memoLog); }
    // The window is gone, and its log with it.
    std::optional<std::string> LogAfterClose(const TfrmMain&) const { return std::nullopt; }
    window_suite::Caret LogCaret(const TfrmMain& form) const { return SelectionOf(form.memoLog); }
    std::size_t Units(const std::string& logText) const { return logText.size(); }
    std::string LogSelection(const TfrmMain& form) const {
        const window_suite::Caret caret = SelectionOf(form.memoLog);
        return TextOf(form.memoLog).substr(caret.start, caret.end - caret.start);
    }
    // Selects the second line with the keyboard, as a user would, and tries
    // to type over it.
    ::testing::AssertionResult SelectSecondLogLineAndTypeOverIt(TfrmMain& form) const {
        SetFocus(form.memoLog);
        Press(VK_HOME, {VK_CONTROL});
        Press(VK_DOWN);
        Press(VK_DOWN, {VK_SHIFT});
        Press('X');
        Press(VK_DELETE);
        Press(VK_BACK);
        return WaitUntil(form, [&] {
            const window_suite::Caret caret = SelectionOf(form.memoLog);
            return caret.end > caret.start;
        });
    }

    std::string SourceBox(const TfrmMain& form) const { return TextOf(form.txtSourceFolder); }
    std::string OutputBox(const TfrmMain& form) const { return TextOf(form.txtOutputFolder); }
    void TypeFolders(TfrmMain& form, const std::string& source, const std::string& output) const {
        SetText(form.txtSourceFolder, source);
        SetText(form.txtOutputFolder, output);
    }
    void ClearOutputBox(TfrmMain& form) const { SetText(form.txtOutputFolder, ""); }
    ::testing::AssertionResult EmptyOutputBoxByKeyboard(TfrmMain& form) const {
        SetFocus(form.txtOutputFolder);
        Press('A', {VK_CONTROL});
        Press(VK_DELETE);
        return WaitUntil(form, [&] { return TextOf(form.txtOutputFolder).empty(); });
    }
    window_suite::Control Focused(const TfrmMain& form) const {
        using window_suite::Control;
        const HWND focus = GetFocus();
        if (focus == form.txtSourceFolder) return Control::kSourceBox;
        if (focus == form.txtOutputFolder) return Control::kOutputBox;
        if (focus == form.memoLog) return Control::kLog;
        if (focus == form.cmdScan) return Control::kScan;
        if (focus == form.cmdExit) return Control::kExit;
        return Control::kOther;
    }

  private:
    HWND window_ = nullptr;  // the window as shown, to see it gone after a close
};

namespace window_suite {
INSTANTIATE_TYPED_TEST_SUITE_P(Window, WindowSuite, Win32WindowDriver);
}  // namespace window_suite

namespace {

// What the shared suite does not cover: the native window's own tests.
class Win32Window : public window_suite::WindowSuite<Win32WindowDriver> {};

TEST_F(Win32Window, SpaceOnScanMovesTheImpostorAndAppendsTheScanLog) {
    ScansWhenPressed([](TfrmMain&) { Press(VK_SPACE); });
}

TEST_F(Win32Window, AltF4DestroysTheSettingsEndsTheLoopAndLeavesTheIniAsItWas) {
    ClosesWhenPressed([](TfrmMain&) { Press(VK_F4, {VK_MENU}); });
}

TEST_F(WindowTest, FocusIsChosenEachTimeTheWindowIsShownButNotWhenRestored) {
    TfrmMain form(SettingsOn(windows_));
    ASSERT_TRUE(ShowAndActivate(form));
    ASSERT_EQ(GetFocus(), form.cmdScan);

    // Restored from the task bar, the window keeps the user's control.
    SetFocus(form.txtSourceFolder);
    ShowWindow(form.Handle(), SW_MINIMIZE);
    ShowWindow(form.Handle(), SW_RESTORE);
    ASSERT_TRUE(PumpUntil(form, [&] { return GetFocus() != nullptr; }));
    EXPECT_EQ(GetFocus(), form.txtSourceFolder);

    // Shown anew, it chooses again.
    ShowWindow(form.Handle(), SW_HIDE);
    SetText(form.txtOutputFolder, "");
    ASSERT_TRUE(ShowAndActivate(form));
    EXPECT_EQ(GetFocus(), form.txtOutputFolder);
}

// Folder texts typed into the boxes as a user writes them: with '/', both
// separators, or rooted on the current drive without naming it. The output
// folder below the source is reached through it, and the log names the
// impostor by the typed source text, with the '\' the walk adds below it.
struct TypedFolders {
    const char* name;
    std::string source;  // "{dir}" is the data folder, "{dir/}" with '/',
    std::string output;  // "{rooted}" and "{rooted/}" the same without the drive
    std::string shown;
};

void PrintTo(const TypedFolders& c, std::ostream* os) {
    *os << c.name;
}

class TypedFoldersTest : public WindowTest, public ::testing::WithParamInterface<TypedFolders> {};

TEST_P(TypedFoldersTest, ScanTheFoldersAsTyped) {
    const TypedFolders& c = GetParam();
    // On the temporary folder's drive, which a rooted text leaves unnamed.
    const test_support::ScopedCurrentDir cd(tmp_.path());
    TfrmMain form(NoSettings());
    ASSERT_TRUE(ShowAndActivate(form));
    SetText(form.txtSourceFolder, Typed(c.source, data_));
    SetText(form.txtOutputFolder, Typed(c.output, data_));
    SendMessageW(form.cmdScan, BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitForScan(form));

    ExpectScanDone();
    EXPECT_EQ(TextOf(form.memoLog),
              "Creating INI object...FAILED\r\n"
              "Verifying output folder exists...did not exist.\r\n"
              "Creating output folder...created.\r\n"
              "Loading report file list...2 report files found.\r\n"
              "Scanning report files...\r\n" +
                  c.shown +
                  " is NOT a report file. Moving file...moved.\r\n"
                  "Report file scan complete.\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TypedFoldersTest,
    ::testing::Values(TypedFolders{"Slashes", "{dir/}/", "{dir/}/Non-reports/", "/sub\\b.rpt"},
                      TypedFolders{"Mixed", "{dir}/", "{dir/}\\Non-reports/", "/sub\\b.rpt"},
                      TypedFolders{"SourceBackslashesOutputSlashes", "{dir}\\",
                                   "{dir/}/Non-reports/", "\\sub\\b.rpt"},
                      TypedFolders{"RootedWithSlashes", "{rooted/}/", "{rooted/}/Non-reports/",
                                   "/sub\\b.rpt"},
                      TypedFolders{"RootedWithBackslashes", "{rooted}\\", "{rooted}\\Non-reports\\",
                                   "\\sub\\b.rpt"}),
    [](const auto& info) { return std::string(info.param.name); });

// The focus after `presses` of Tab (or Shift+Tab) from the source box.
std::vector<HWND> FocusAfterTabs(TfrmMain& form, bool backwards, int presses) {
    std::vector<HWND> visited;
    SetFocus(form.txtSourceFolder);
    for (int i = 0; i < presses; ++i) {
        const HWND before = GetFocus();
        if (backwards) {
            Press(VK_TAB, {VK_SHIFT});
        } else {
            Press(VK_TAB);
        }
        PumpUntil(
            form, [&] { return GetFocus() != before; }, std::chrono::seconds(3));
        visited.push_back(GetFocus());
    }
    return visited;
}

TEST_F(WindowTest, TabAndShiftTabFollowTheDesignedOrderAndTheLogKeepsItsText) {
    TfrmMain form(SettingsOn(windows_));
    ASSERT_TRUE(ShowAndActivate(form));

    // The hidden, disabled list is never reached.
    const std::vector<HWND> forwards = {form.txtOutputFolder, form.memoLog, form.cmdScan,
                                        form.cmdExit, form.txtSourceFolder};
    EXPECT_EQ(FocusAfterTabs(form, false, 5), forwards);
    const std::vector<HWND> backwards = {form.cmdExit, form.cmdScan, form.memoLog,
                                         form.txtOutputFolder, form.txtSourceFolder};
    EXPECT_EQ(FocusAfterTabs(form, true, 5), backwards);

    // Passing through the log box selected nothing in it, so a scan now
    // appends to the log instead of replacing it.
    SendMessageW(form.cmdScan, BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitForScan(form));
    EXPECT_EQ(TextOf(form.memoLog), kStartupLog + kScanLog);
}

TEST_F(WindowTest, EnterAndEscapeDoNothingInAnyControl) {
    TfrmMain form(SettingsOn(windows_));
    ASSERT_TRUE(ShowAndActivate(form));

    for (HWND control :
         {form.txtSourceFolder, form.txtOutputFolder, form.memoLog, form.cmdScan, form.cmdExit}) {
        SCOPED_TRACE(TextOf(control));
        SetFocus(control);
        Press(VK_RETURN);
        Press(VK_ESCAPE);
        // Tab after them: once it has moved the focus, both were handled.
        Press(VK_TAB);
        ASSERT_TRUE(PumpUntil(form, [&] { return GetFocus() != control; }));
        ASSERT_NE(IsWindow(form.Handle()), FALSE);
    }
    EXPECT_EQ(TextOf(form.memoLog), kStartupLog);
    EXPECT_EQ(TextOf(form.txtSourceFolder), Source());
    EXPECT_EQ(TextOf(form.txtOutputFolder), Output());
    EXPECT_NE(form.Settings(), nullptr);
    EXPECT_FALSE(QuitCode().has_value());
    ExpectNothingMoved();
}

TEST_F(WindowTest, LogBreaksLinesAtEveryLineEndAndWrapsLongLines) {
    TfrmMain form(NoSettings());
    form.Log().Append("one\r\ntwo");
    form.Log().Append(" and more\nthree\r");
    EXPECT_EQ(TextOf(form.memoLog),
              "Creating INI object...FAILED\r\none\r\ntwo and more\r\nthree\r\n");
    EXPECT_EQ(SendMessageW(form.memoLog, EM_GETLINECOUNT, 0, 0), 5);

    // One logical line far wider than the box takes several lines on screen.
    std::string wide;
    for (int i = 0; i < 60; ++i) wide += "word ";
    form.Log().Append(wide);
    EXPECT_GT(SendMessageW(form.memoLog, EM_GETLINECOUNT, 0, 0), 6);
}

// Whether `text` (mnemonic marks removed) fits `room` in `control`'s font.
::testing::AssertionResult CaptionFits(HWND control, std::string text, SIZE room) {
    std::erase(text, '&');
    const std::wstring wide = win32_test::Wide(text);
    const HDC dc = GetDC(control);
    const HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE needed{};
    GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &needed);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    if (needed.cx <= room.cx && needed.cy <= room.cy) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << text << "\" needs " << needed.cx << "x"
                                         << needed.cy << ", has " << room.cx << "x" << room.cy;
}

// The face the font mapper really chose for `font`.
std::string RealisedFace(HWND control) {
    const HDC dc = GetDC(control);
    const HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return win32_test::Utf8(face);
}

// The text colour and background brush the window gives `control`.
std::pair<COLORREF, HBRUSH> ColoursOf(const TfrmMain& form, HWND control, UINT message) {
    const HDC dc = GetDC(control);
    SetTextColor(dc, RGB(1, 2, 3));
    const auto brush = reinterpret_cast<HBRUSH>(SendMessageW(
        form.Handle(), message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control)));
    const COLORREF text = GetTextColor(dc);
    ReleaseDC(control, dc);
    return {text, brush};
}

struct ControlRow {
    HWND TfrmMain::*member;
    const char* name;
    const char* windowClass;
    const char* text;
    Box box;
    DWORD styleSet;    // style bits the control must have
    DWORD styleClear;  // and must not have
    bool visible, enabled;
};

// The design at 96 dpi.
const ControlRow kDesign[] = {
    {&TfrmMain::lblSourceFolderDescr,
     "lblSourceFolderDescr",
     "Static",
     "Source folder",
     {8, 8, 81, 13},
     SS_RIGHT,
     WS_TABSTOP,
     true,
     true},
    {&TfrmMain::lblOutputFolderDescr,
     "lblOutputFolderDescr",
     "Static",
     "Output folder",
     {8, 35, 81, 13},
     SS_RIGHT,
     WS_TABSTOP,
     true,
     true},
    {&TfrmMain::Label1,
     "Label1",
     "Static",
     "RPT files which are NOT actual report files...",
     {8, 61, 490, 13},
     0,
     WS_TABSTOP | SS_RIGHT | SS_CENTER,
     true,
     true},
    {&TfrmMain::txtSourceFolder,
     "txtSourceFolder",
     "Edit",
     "",
     {95, 5, 403, 21},
     WS_TABSTOP,
     ES_READONLY | ES_MULTILINE,
     true,
     true},
    {&TfrmMain::txtOutputFolder,
     "txtOutputFolder",
     "Edit",
     "",
     {95, 32, 403, 21},
     WS_TABSTOP,
     ES_READONLY | ES_MULTILINE,
     true,
     true},
    {&TfrmMain::memoLog,
     "memoLog",
     "Edit",
     "Creating INI object...FAILED\r\n",
     {8, 80, 490, 260},
     WS_TABSTOP | ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_HSCROLL,
     ES_AUTOHSCROLL,
     true,
     true},
    {&TfrmMain::cmdScan,
     "cmdScan",
     "Button",
     "&Scan",
     {348, 346, 75, 25},
     WS_TABSTOP,
     BS_DEFPUSHBUTTON,
     true,
     true},
    {&TfrmMain::cmdExit,
     "cmdExit",
     "Button",
     "E&xit",
     {423, 346, 75, 25},
     WS_TABSTOP,
     BS_DEFPUSHBUTTON,
     true,
     true},
    {&TfrmMain::lstFiles,
     "lstFiles",
     "ListBox",
     "",
     {8, 356, 121, 15},
     WS_TABSTOP,
     0,
     false,
     false},
};

TEST(Win32WindowDesign, EveryControlHasTheDesignedProperties) {
    TfrmMain form(NoSettings());
    ASSERT_TRUE(ShowAndActivate(form));
    const HWND window = form.Handle();
    ASSERT_EQ(form.Dpi(), 96u);

    // The window.
    EXPECT_EQ(TextOf(window), "ORSEK, Inc. - report file scanner");
    EXPECT_EQ(ClassOf(window), "TfrmMain");
    RECT client{}, outer{};
    GetClientRect(window, &client);
    GetWindowRect(window, &outer);
    EXPECT_EQ(client.right, 506);
    EXPECT_EQ(client.bottom, 379);
    EXPECT_EQ(outer.left, 0);
    EXPECT_EQ(outer.top, 0);
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    EXPECT_EQ(style & WS_CAPTION, static_cast<DWORD>(WS_CAPTION));
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_THICKFRAME);  // fixed size
    EXPECT_TRUE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_APPWINDOW);
    EXPECT_EQ(GetClassLongPtrW(window, GCLP_HBRBACKGROUND), COLOR_BTNFACE + 1);
    EXPECT_NE(GetClassLongPtrW(window, GCLP_HICON), 0);
    EXPECT_NE(GetClassLongPtrW(window, GCLP_HICONSM), 0);

    const auto font = reinterpret_cast<HFONT>(SendMessageW(form.txtSourceFolder, WM_GETFONT, 0, 0));
    LOGFONTW logFont{};
    ASSERT_NE(GetObjectW(font, sizeof logFont, &logFont), 0);
    EXPECT_EQ(win32_test::Utf8(logFont.lfFaceName), "Tahoma");
    EXPECT_EQ(logFont.lfHeight, -11);
    EXPECT_EQ(logFont.lfWeight, FW_NORMAL);
    EXPECT_EQ(logFont.lfCharSet, DEFAULT_CHARSET);

    for (const ControlRow& row : kDesign) {
        SCOPED_TRACE(row.name);
        const HWND control = form.*row.member;
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(GetParent(control), window);
        EXPECT_EQ(ClassOf(control), row.windowClass);
        EXPECT_EQ(TextOf(control), row.text);
        EXPECT_EQ(BoxOf(control), row.box);
        const auto controlStyle = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE));
        EXPECT_EQ(controlStyle & row.styleSet, row.styleSet);
        EXPECT_EQ(controlStyle & row.styleClear, 0u);
        EXPECT_EQ(IsWindowVisible(control) != FALSE, row.visible);
        EXPECT_EQ(IsWindowEnabled(control) != FALSE, row.enabled);
        EXPECT_EQ(SendMessageW(control, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(font));
        EXPECT_EQ(RealisedFace(control), "Tahoma");
        if (ClassOf(control) == "Static") {
            EXPECT_TRUE(CaptionFits(control, row.text, {row.box.width, row.box.height}));
        } else if (ClassOf(control) == "Button") {
            EXPECT_TRUE(CaptionFits(control, row.text, {row.box.width - 8, row.box.height - 8}));
        }
    }

    // Tab order: the controls that can take the focus, in creation order.
    std::vector<HWND> tabStops;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (GetWindowLongPtrW(child, GWL_STYLE) & WS_TABSTOP) tabStops.push_back(child);
    }
    const std::vector<HWND> expectedOrder = {form.txtSourceFolder, form.txtOutputFolder,
                                             form.memoLog,         form.cmdScan,
                                             form.cmdExit,         form.lstFiles};
    EXPECT_EQ(tabStops, expectedOrder);

    // Colours: the blue caption, the log drawn as a box to read in (not
    // greyed though read-only), the list's money green.
    EXPECT_EQ(ColoursOf(form, form.Label1, WM_CTLCOLORSTATIC).first, RGB(0, 0, 255));
    EXPECT_EQ(ColoursOf(form, form.lblSourceFolderDescr, WM_CTLCOLORSTATIC),
              std::make_pair(GetSysColor(COLOR_WINDOWTEXT), GetSysColorBrush(COLOR_BTNFACE)));
    EXPECT_EQ(ColoursOf(form, form.memoLog, WM_CTLCOLORSTATIC),
              std::make_pair(GetSysColor(COLOR_WINDOWTEXT), GetSysColorBrush(COLOR_WINDOW)));
    LOGBRUSH listBrush{};
    GetObjectW(ColoursOf(form, form.lstFiles, WM_CTLCOLORLISTBOX).second, sizeof listBrush,
               &listBrush);
    EXPECT_EQ(listBrush.lbColor, RGB(0xC0, 0xDC, 0xC0));

    // The list is never filled; its rows are 13 pixels high.
    EXPECT_EQ(SendMessageW(form.lstFiles, LB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessageW(form.lstFiles, LB_GETITEMHEIGHT, 0, 0), 13);
    // Both scroll bars on the log, which still wraps its lines.
    SCROLLBARINFO bar{};
    bar.cbSize = sizeof bar;
    ASSERT_TRUE(GetScrollBarInfo(form.memoLog, OBJID_HSCROLL, &bar));
    EXPECT_FALSE(bar.rgstate[0] & STATE_SYSTEM_INVISIBLE);
    ASSERT_TRUE(GetScrollBarInfo(form.memoLog, OBJID_VSCROLL, &bar));
    EXPECT_FALSE(bar.rgstate[0] & STATE_SYSTEM_INVISIBLE);
    // No limit on what the log holds.
    EXPECT_GE(SendMessageW(form.memoLog, EM_GETLIMITTEXT, 0, 0), 0x7FFFFFFE);
}

// A design box at `dpi`: every value scaled as MulDiv rounds it.
Box Scaled(const Box& box, int dpi) {
    return {MulDiv(box.left, dpi, 96), MulDiv(box.top, dpi, 96), MulDiv(box.width, dpi, 96),
            MulDiv(box.height, dpi, 96)};
}

void ExpectLayoutAt(const TfrmMain& form, int dpi) {
    SCOPED_TRACE("at " + std::to_string(dpi) + " dpi");
    RECT client{};
    GetClientRect(form.Handle(), &client);
    EXPECT_EQ(client.right, MulDiv(506, dpi, 96));
    EXPECT_EQ(client.bottom, MulDiv(379, dpi, 96));
    for (const ControlRow& row : kDesign) {
        EXPECT_EQ(BoxOf(form.*row.member), Scaled(row.box, dpi)) << row.name;
        LOGFONTW logFont{};
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(form.*row.member, WM_GETFONT, 0, 0)),
                   sizeof logFont, &logFont);
        EXPECT_EQ(logFont.lfHeight, -MulDiv(8, dpi, 72)) << row.name;
    }
    EXPECT_EQ(SendMessageW(form.lstFiles, LB_GETITEMHEIGHT, 0, 0), MulDiv(13, dpi, 96));
}

TEST(Win32WindowDesign, LayoutAndFontScaleWithTheDpi) {
    TfrmMain form(NoSettings());
    // 125 %, 150 %, 175 % (the most a 1024 x 768 test screen holds), back.
    for (const int dpi : {120, 144, 168, 96}) {
        form.ApplyDpi(static_cast<UINT>(dpi));
        EXPECT_EQ(form.Dpi(), static_cast<UINT>(dpi));
        ExpectLayoutAt(form, dpi);
    }
    // 144 dpi is 150 %: Tahoma 8 pt is 16 pixels high there, 11 at 96 dpi.
    EXPECT_EQ(-MulDiv(8, 144, 72), -16);
}

TEST(Win32WindowDesign, MovedToAMonitorOfAnotherDpiItLaysItselfOutAgain) {
    TfrmMain form(NoSettings());
    ASSERT_TRUE(ShowAndActivate(form));
    RECT suggested{100, 50, 100 + 800, 50 + 600};
    SendMessageW(form.Handle(), WM_DPICHANGED, MAKEWPARAM(144, 144),
                 reinterpret_cast<LPARAM>(&suggested));

    EXPECT_EQ(form.Dpi(), 144u);
    ExpectLayoutAt(form, 144);
    RECT outer{};
    GetWindowRect(form.Handle(), &outer);
    EXPECT_EQ(outer.left, 100);
    EXPECT_EQ(outer.top, 50);
}

}  // namespace
