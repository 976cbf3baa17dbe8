// The tool's one window on Windows, built from plain Win32 controls: two
// folder boxes filled from the product INI, a read-only log box and the Scan
// and Exit buttons, laid out for 96 dpi and scaled to the monitor's DPI. The
// keyboard works as in a dialog box (Tab order, Alt mnemonics) once messages
// go through ProcessMessage. The window owns the settings object from
// construction until it closes; what it decides comes from app/core. All of
// it runs on the thread that made it.
#pragma once

#include <windows.h>

#include <atomic>
#include <exception>
#include <memory>

#include "app/core/startup.h"
#include "app/core/window_scan.h"

class EditLogSink;
class TaskbarButton;

class TfrmMain {
  public:
    // Builds the window, hidden, with the product's own settings object.
    TfrmMain();
    // Builds it on a settings object made by `createSettings` (tests hand in
    // one built on another Windows folder, or none at all). Throws Exception
    // when the window cannot be made.
    explicit TfrmMain(SettingsFactory createSettings);
    // Destroys the window if it is still open.
    ~TfrmMain();
    TfrmMain(const TfrmMain&) = delete;
    TfrmMain& operator=(const TfrmMain&) = delete;

    // Controls in the order of the form's design.
    HWND cmdExit = nullptr;
    HWND cmdScan = nullptr;
    HWND lstFiles = nullptr;
    HWND lblSourceFolderDescr = nullptr;
    HWND txtSourceFolder = nullptr;
    HWND txtOutputFolder = nullptr;
    HWND lblOutputFolderDescr = nullptr;
    HWND memoLog = nullptr;
    HWND Label1 = nullptr;

    // The window; null once it has been destroyed.
    HWND Handle() const { return handle_; }
    // The settings object while the window holds one, else null.
    CQuorvelSettings* Settings() const { return settings_.get(); }
    // The log box as a log sink.
    LogSink& Log();
    // The DPI the window is laid out for.
    UINT Dpi() const { return dpi_; }
    // True while a scan started by Scan runs on its own thread.
    bool ScanRunning() const { return scan_.Running(); }

    // Shows the window with the process's show command (SW_SHOWNORMAL etc.);
    // a window that was hidden chooses its initial focus first (FormShow).
    void Show(int showCommand);
    // Lays the window and its controls out for `dpi`: the 96-dpi design
    // scaled, with a font to match. The window keeps its position.
    void ApplyDpi(UINT dpi);

    // Handles one message taken from the thread's queue: keys that move the
    // focus or press a button by its mnemonic work as in a dialog box; any
    // other message is translated and dispatched.
    void ProcessMessage(MSG& msg);
    // Rethrows an exception that escaped one of the window's handlers. Such
    // an exception ends the message loop (the handler is left, the window
    // stays) so that the process entry can show it.
    void RethrowFailure();

    // Starts a scan on its own thread; while one runs, the click does
    // nothing. Exit and the close box stop a running scan and close the
    // window once it has ended.
    void cmdScanClick();
    void cmdExitClick();
    void FormShow();
    void FormClose();

  private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void CreateControls();
    // Destroys the window and frees its font and brush.
    void Release();
    void MoveFocus(HWND target);
    // Takes the scan's new log texts into the log box; once the scan has
    // ended, carries out what was asked for meanwhile.
    void CollectScan();

    HWND handle_ = nullptr;
    UINT dpi_ = 96;
    HFONT font_ = nullptr;
    HBRUSH moneyGreen_ = nullptr;
    // The control that gets the focus when the window is next activated.
    HWND focus_ = nullptr;
    std::unique_ptr<EditLogSink> log_;
    // The scan's progress on the taskbar button; made by the first scan.
    std::unique_ptr<TaskbarButton> taskbar_;
    std::unique_ptr<CQuorvelSettings> settings_;
    std::exception_ptr failure_;
    // The window the scan's thread wakes; set once the window exists.
    std::atomic<HWND> scanTarget_{nullptr};
    // Last, so that it ends (waiting for a running scan) before the log box
    // and the settings go.
    WindowScan scan_;
};

// The one main window of the running program.
extern TfrmMain* frmMain;
