// The tool's one window: two folder boxes filled from the product INI, a
// read-only log box and the Scan and Exit buttons. The window owns the
// settings object from construction until it closes; everything it decides
// comes from app/core, this class only wires that to the widgets. A scan
// runs off the window's thread: the log grows in batches and the window
// repaints while it runs; Exit or the close box stop it and close the window
// once it has ended, and Scan pressed meanwhile does nothing.
#pragma once

#include <QWidget>
#include <memory>

#include "app/core/startup.h"
#include "app/core/window_scan.h"

class QCloseEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QShowEvent;

class TfrmMain : public QWidget {
    Q_OBJECT

  public:
    // Builds the window with the product's own settings object.
    explicit TfrmMain(QWidget* owner = nullptr);
    // Builds the window on a settings object made by `createSettings` (tests
    // hand in one built on another Windows folder, or none at all).
    explicit TfrmMain(SettingsFactory createSettings, QWidget* owner = nullptr);
    ~TfrmMain() override;

    // Members in the order of the form's design.
    QPushButton* cmdExit = nullptr;
    QPushButton* cmdScan = nullptr;
    QListWidget* lstFiles = nullptr;
    QLabel* lblSourceFolderDescr = nullptr;
    QLineEdit* txtSourceFolder = nullptr;
    QLineEdit* txtOutputFolder = nullptr;
    QLabel* lblOutputFolderDescr = nullptr;
    QPlainTextEdit* memoLog = nullptr;
    QLabel* Label1 = nullptr;

    // The settings object while the window holds one, else null.
    CQuorvelSettings* Settings() const { return settings_.get(); }

    // The log box as a log sink.
    LogSink& Log();

    // True from a press of Scan until that scan has ended and its log is
    // all in the log box.
    bool ScanRunning() const { return scan_.Running(); }

    void cmdScanClick();
    void cmdExitClick();
    void FormShow();
    void FormClose();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildControls();
    // Picks up the running scan's log texts; once it has ended, carries out
    // what was asked for meanwhile.
    void CollectScan();

    std::unique_ptr<LogSink> log_;
    std::unique_ptr<CQuorvelSettings> settings_;
    WindowScan scan_;
};

// The one main window of the running program.
extern TfrmMain* frmMain;
