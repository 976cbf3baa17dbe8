#include "app/win32/main_form.h"

#include <commctrl.h>

#include <string>
#include <vector>

#include "app/core/taskbar_progress.h"
#include "app/win32/edit_log_sink.h"
#include "app/win32/resource.h"
#include "app/win32/taskbar_button.h"
#include "platform/exception.h"
#include "platform/os_error.h"
#include "platform/utf16.h"

TfrmMain* frmMain = nullptr;

namespace {

constexpr wchar_t kClassName[] = L"TfrmMain";
// Posted by the scan's thread when log text is waiting or the scan has ended.
constexpr UINT kScanLogMessage = WM_APP + 1;
// While a scan runs: its progress goes to the taskbar button this often.
constexpr UINT_PTR kProgressTimer = 1;
constexpr UINT kProgressMilliseconds = 100;
constexpr wchar_t kCaption[] = L"ORSEK, Inc. - report file scanner";
// A single fixed border with the system menu and the minimise box only; the
// main window has its own task-bar button.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_APPWINDOW;

// The design is drawn at 96 dpi: the client area, every control's box, the
// list's row height and Tahoma at 8 points (11 pixels).
constexpr UINT kDesignDpi = 96;
constexpr int kClientWidth = 506;
constexpr int kClientHeight = 379;
constexpr int kListRowHeight = 13;
constexpr int kFontPoints = 8;

// Colours of the design, by their classic names.
constexpr COLORREF kBlue = RGB(0x00, 0x00, 0xFF);
constexpr COLORREF kMoneyGreen = RGB(0xC0, 0xDC, 0xC0);

// Control identifiers start above IDOK and IDCANCEL, which the dialog
// keyboard handling sends for Enter and Escape.
enum ControlId : int {
    kIdSourceLabel = 100,
    kIdOutputLabel,
    kIdLabel1,
    kIdSourceFolder,
    kIdOutputFolder,
    kIdLog,
    kIdScan,
    kIdExit,
    kIdFiles,
};

struct ControlDesign {
    HWND TfrmMain::*member;
    ControlId id;
    const wchar_t* windowClass;
    const wchar_t* text;
    int left, top, width, height;
    DWORD style;
    DWORD exStyle;
};

// Created in this order: the controls that take the focus are in tab order
// (the dialog keyboard handling follows the order of creation).
const ControlDesign kControls[] = {
    {&TfrmMain::lblSourceFolderDescr, kIdSourceLabel, WC_STATICW, L"Source folder", 8, 8, 81, 13,
     WS_VISIBLE | SS_RIGHT, 0},
    {&TfrmMain::lblOutputFolderDescr, kIdOutputLabel, WC_STATICW, L"Output folder", 8, 35, 81, 13,
     WS_VISIBLE | SS_RIGHT, 0},
    {&TfrmMain::Label1, kIdLabel1, WC_STATICW, L"RPT files which are NOT actual report files...", 8,
     61, 490, 13, WS_VISIBLE | SS_LEFT, 0},
    {&TfrmMain::txtSourceFolder, kIdSourceFolder, WC_EDITW, L"", 95, 5, 403, 21,
     WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE},
    {&TfrmMain::txtOutputFolder, kIdOutputFolder, WC_EDITW, L"", 95, 32, 403, 21,
     WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE},
    // Long lines wrap at the box's width: an edit control made with a
    // horizontal scroll bar would not wrap, so that bar is added afterwards.
    {&TfrmMain::memoLog, kIdLog, WC_EDITW, L"", 8, 80, 490, 260,
     WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_READONLY | WS_VSCROLL, WS_EX_CLIENTEDGE},
    {&TfrmMain::cmdScan, kIdScan, WC_BUTTONW, L"&Scan", 348, 346, 75, 25,
     WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_NOTIFY, 0},
    {&TfrmMain::cmdExit, kIdExit, WC_BUTTONW, L"E&xit", 423, 346, 75, 25,
     WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_NOTIFY, 0},
    // Hidden and disabled: never filled or read.
    {&TfrmMain::lstFiles, kIdFiles, WC_LISTBOXW, L"", 8, 356, 121, 15,
     WS_TABSTOP | WS_DISABLED | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, WS_EX_CLIENTEDGE},
};

int Scale(int pixels, UINT dpi) {
    return MulDiv(pixels, static_cast<int>(dpi), static_cast<int>(kDesignDpi));
}

// The DPI of the monitor `window` is on where the system tells it per window
// (Windows 10 1607 and later), else the system's DPI.
UINT WindowDpi(HWND window) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow) {
        if (const UINT dpi = getDpiForWindow(window)) return dpi;
    }
    const HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : kDesignDpi;
}

HFONT CreateFormFont(UINT dpi) {
    return CreateFontW(-MulDiv(kFontPoints, static_cast<int>(dpi), 72), 0, 0, 0, FW_NORMAL, FALSE,
                       FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                       DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
}

AnsiString TextOf(HWND control) {
    const int length = GetWindowTextLengthW(control);
    if (length <= 0) return AnsiString();
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(control, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    return WideToUtf8(text);
}

Exception LastError(const char* op) {
    return Exception(OsErrorText(op, "TfrmMain", static_cast<int>(GetLastError())));
}

// The buttons stay plain push buttons: the dialog keyboard handling makes a
// button that the Tab key reaches the default one, which Enter would press,
// and this window has no default button.
LRESULT CALLBACK PlainButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam,
                                 UINT_PTR id, DWORD_PTR) {
    switch (message) {
        case BM_SETSTYLE:
            if ((wParam & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
                wParam = (wParam & ~static_cast<WPARAM>(BS_TYPEMASK)) | BS_PUSHBUTTON;
            }
            break;
        case WM_NCDESTROY:
            RemoveWindowSubclass(button, PlainButtonProc, id);
            break;
    }
    return DefSubclassProc(button, message, wParam, lParam);
}

// The log box keeps its selection when the Tab key reaches it (a dialog box
// would select all of it, and the next scan would then replace the whole
// log), and ignores Escape (a multi-line edit in a dialog box closes it on
// Escape; this window has no cancel button).
LRESULT CALLBACK LogBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                            DWORD_PTR) {
    switch (message) {
        case WM_GETDLGCODE:
            return DefSubclassProc(box, message, wParam, lParam) & ~DLGC_HASSETSEL;
        case WM_KEYDOWN:
        case WM_CHAR:
            if (wParam == VK_ESCAPE) return 0;
            break;
        case WM_NCDESTROY:
            RemoveWindowSubclass(box, LogBoxProc, id);
            break;
    }
    return DefSubclassProc(box, message, wParam, lParam);
}

void RegisterFormClass(HINSTANCE instance, WNDPROC windowProc) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    if (GetClassInfoExW(instance, kClassName, &existing)) return;

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(IDI_RPTSCAN), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                   GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR | LR_SHARED));
    windowClass.hIconSm = static_cast<HICON>(LoadImageW(
        instance, MAKEINTRESOURCEW(IDI_RPTSCAN), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
        GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR | LR_SHARED));
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = kClassName;
    if (!RegisterClassExW(&windowClass)) throw LastError("RegisterClassEx");
}

}  // namespace

TfrmMain::TfrmMain() : TfrmMain(SettingsFactory(CreateProductSettings)) {}

TfrmMain::TfrmMain(SettingsFactory createSettings)
    : scan_([this] { PostMessageW(scanTarget_.load(), kScanLogMessage, 0, 0); }) {
    // The controls are those of the common controls library (version 6, as
    // the program's manifest asks).
    INITCOMMONCONTROLSEX commonControls{sizeof commonControls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&commonControls);
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    RegisterFormClass(instance, WindowProc);
    // Placed at the screen's top-left corner; sized by ApplyDpi.
    if (!CreateWindowExW(kExStyle, kClassName, kCaption, kStyle, 0, 0, kClientWidth, kClientHeight,
                         nullptr, nullptr, instance, this)) {
        throw LastError("CreateWindowEx");
    }
    scanTarget_ = handle_;
    try {
        moneyGreen_ = CreateSolidBrush(kMoneyGreen);
        CreateControls();
        ApplyDpi(WindowDpi(handle_));

        StartupResult startup = RunStartup(*log_, createSettings);
        settings_ = std::move(startup.settings);
        SetWindowTextW(txtSourceFolder, Utf8ToWide(startup.sourceFolder).c_str());
        SetWindowTextW(txtOutputFolder, Utf8ToWide(startup.outputFolder).c_str());
    } catch (...) {
        // No destructor runs for a half-made window.
        Release();
        throw;
    }
}

TfrmMain::~TfrmMain() {
    if (frmMain == this) frmMain = nullptr;
    Release();
}

void TfrmMain::Release() {
    if (handle_) DestroyWindow(handle_);
    if (font_) DeleteObject(font_);
    if (moneyGreen_) DeleteObject(moneyGreen_);
    font_ = nullptr;
    moneyGreen_ = nullptr;
}

void TfrmMain::CreateControls() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    for (const ControlDesign& design : kControls) {
        const HWND control = CreateWindowExW(
            design.exStyle, design.windowClass, design.text, WS_CHILD | design.style, 0, 0, 0, 0,
            handle_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(design.id)), instance, nullptr);
        if (!control) throw LastError("CreateWindowEx");
        this->*design.member = control;
    }
    // No limit on the length of any text, the log's above all.
    for (HWND edit : {txtSourceFolder, txtOutputFolder, memoLog}) {
        SendMessageW(edit, EM_SETLIMITTEXT, 0, 0);
    }
    SetWindowSubclass(memoLog, LogBoxProc, 1, 0);
    SetWindowSubclass(cmdScan, PlainButtonProc, 1, 0);
    SetWindowSubclass(cmdExit, PlainButtonProc, 1, 0);
    // The log's horizontal scroll bar: always there, never needed, since
    // its lines wrap.
    ShowScrollBar(memoLog, SB_HORZ, TRUE);
    SCROLLINFO noScrolling{};
    noScrolling.cbSize = sizeof noScrolling;
    noScrolling.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    SetScrollInfo(memoLog, SB_HORZ, &noScrolling, TRUE);
    log_ = std::make_unique<EditLogSink>(memoLog);
}

void TfrmMain::ApplyDpi(UINT dpi) {
    dpi_ = dpi;
    const HFONT previous = font_;
    font_ = CreateFormFont(dpi);
    for (const ControlDesign& design : kControls) {
        const HWND control = this->*design.member;
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
        SetWindowPos(control, nullptr, Scale(design.left, dpi), Scale(design.top, dpi),
                     Scale(design.width, dpi), Scale(design.height, dpi),
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SendMessageW(lstFiles, LB_SETITEMHEIGHT, 0, Scale(kListRowHeight, dpi));
    if (previous) DeleteObject(previous);

    // The frame is whatever the system draws around the client area at this
    // moment, so the client area gets exactly the scaled size.
    RECT window{};
    RECT client{};
    GetWindowRect(handle_, &window);
    GetClientRect(handle_, &client);
    const int frameWidth = (window.right - window.left) - client.right;
    const int frameHeight = (window.bottom - window.top) - client.bottom;
    SetWindowPos(handle_, nullptr, 0, 0, Scale(kClientWidth, dpi) + frameWidth,
                 Scale(kClientHeight, dpi) + frameHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LogSink& TfrmMain::Log() {
    return *log_;
}

void TfrmMain::Show(int showCommand) {
    // Shown anew, not restored from the task bar.
    if (!IsWindowVisible(handle_)) FormShow();
    ShowWindow(handle_, showCommand);
    UpdateWindow(handle_);
}

void TfrmMain::ProcessMessage(MSG& msg) {
    if (handle_ && IsDialogMessageW(handle_, &msg)) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

void TfrmMain::RethrowFailure() {
    if (!failure_) return;
    std::exception_ptr failure = failure_;
    failure_ = nullptr;
    std::rethrow_exception(failure);
}

void TfrmMain::cmdScanClick() {
    // One scan at a time: Scan pressed during a scan does nothing.
    if (scan_.Running()) return;
    if (!scan_.Start(TextOf(txtSourceFolder), TextOf(txtOutputFolder))) return;
    if (!taskbar_) taskbar_ = std::make_unique<TaskbarButton>(handle_);
    SetTimer(handle_, kProgressTimer, kProgressMilliseconds, nullptr);
}

void TfrmMain::CollectScan() {
    {
        EditLogBatch batch(*log_);
        if (!scan_.Collect(*log_)) return;
    }
    KillTimer(handle_, kProgressTimer);
    taskbar_->Show({});
    scan_.RunDeferred(
        [this] {
            SendMessageW(handle_, WM_CLOSE, 0, 0);
            return handle_ == nullptr;
        },
        [this] { cmdScanClick(); });
}

void TfrmMain::cmdExitClick() {
    SendMessageW(handle_, WM_CLOSE, 0, 0);
}

void TfrmMain::FormShow() {
    switch (InitialFocus(TextOf(txtSourceFolder), TextOf(txtOutputFolder))) {
        case FocusTarget::SourceFolder:
            MoveFocus(txtSourceFolder);
            break;
        case FocusTarget::OutputFolder:
            MoveFocus(txtOutputFolder);
            break;
        case FocusTarget::ScanButton:
            MoveFocus(cmdScan);
            break;
    }
}

void TfrmMain::FormClose() {
    ReleaseSettings(settings_);
}

void TfrmMain::MoveFocus(HWND target) {
    // A window that is not active takes the focus when it is activated.
    focus_ = target;
    if (GetActiveWindow() == handle_) SetFocus(target);
}

LRESULT CALLBACK TfrmMain::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* created =
            static_cast<TfrmMain*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        created->handle_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    auto* form = reinterpret_cast<TfrmMain*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!form) return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        form->handle_ = nullptr;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    try {
        return form->HandleMessage(message, wParam, lParam);
    } catch (...) {
        // No exception may cross the system's frames: keep the first one and
        // end the loop, which hands it to the process entry.
        if (!form->failure_) form->failure_ = std::current_exception();
        PostQuitMessage(0);
        return 0;
    }
}

LRESULT TfrmMain::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            if (lParam && GetFocus() == reinterpret_cast<HWND>(lParam)) {
                // A control's notice that it took the focus (EN_SETFOCUS,
                // BN_SETFOCUS, ...): it gets it back when the window does.
                focus_ = reinterpret_cast<HWND>(lParam);
            }
            if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == kIdScan) {
                cmdScanClick();
            } else if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == kIdExit) {
                cmdExitClick();
            }
            // IDOK and IDCANCEL (Enter and Escape) do nothing: the window has
            // no default or cancel button.
            return 0;

        case WM_NEXTDLGCTL: {
            // Sent by the dialog keyboard handling and by the log box on Tab.
            const HWND target = LOWORD(lParam)
                                    ? reinterpret_cast<HWND>(wParam)
                                    : GetNextDlgTabItem(handle_, GetFocus(), wParam ? TRUE : FALSE);
            if (target) SetFocus(target);
            return 0;
        }

        case WM_SETFOCUS:
            // The window itself takes the focus when it is activated or
            // minimised; once it is restored, the control that had it does.
            if (!IsIconic(handle_) && focus_ && IsWindowVisible(focus_) &&
                IsWindowEnabled(focus_)) {
                SetFocus(focus_);
            }
            return 0;

        case WM_CTLCOLORSTATIC: {
            const auto control = reinterpret_cast<HWND>(lParam);
            const auto dc = reinterpret_cast<HDC>(wParam);
            if (control == memoLog) {
                // Read-only, yet drawn as a box to read in, not greyed.
                SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
                SetBkColor(dc, GetSysColor(COLOR_WINDOW));
                return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
            }
            SetTextColor(dc, control == Label1 ? kBlue : GetSysColor(COLOR_WINDOWTEXT));
            SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        }

        case WM_CTLCOLORLISTBOX:
            if (reinterpret_cast<HWND>(lParam) == lstFiles) {
                SetBkColor(reinterpret_cast<HDC>(wParam), kMoneyGreen);
                return reinterpret_cast<LRESULT>(moneyGreen_);
            }
            break;

        case WM_DPICHANGED: {
            ApplyDpi(HIWORD(wParam));
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(handle_, nullptr, suggested->left, suggested->top, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }

        case kScanLogMessage:
            CollectScan();
            return 0;

        case WM_TIMER:
            if (wParam != kProgressTimer) break;
            taskbar_->Show(TaskbarProgressOf(scan_.Running(), scan_.Progress()));
            return 0;

        case WM_CLOSE:
            // Exit, the close box, the system menu and Alt+F4 all end here;
            // closing the main window ends the program; a running scan is
            // stopped first, and the window closes once it has ended.
            if (scan_.Running()) {
                scan_.Stop();
                scan_.Defer(WindowScan::Request::kClose);
                return 0;
            }
            FormClose();
            DestroyWindow(handle_);
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcW(handle_, message, wParam, lParam);
}
