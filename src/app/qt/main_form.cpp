/*
 * Builds the fixed-size Qt main window, fills its folder boxes from startup and wires Scan and
 * Exit to a background scan. The constructor must build the controls before startup runs, since
 * startup writes to the log sink over the log box. A press of Scan starts `scan_`, whose notice
 * queues CollectScan onto the window's thread; it moves the waiting log into the box in one batch
 * and, once the scan has ended, carries out a close or rescan asked for meanwhile. A close during
 * a scan stops it and waits; settings are released only when the window really closes.
 */
#include "app/qt/main_form.h"

#include <QCloseEvent>
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStyledItemDelegate>

#include "app/qt/memo_log_sink.h"

// Cleared by the destructor only while it points at that window.
TfrmMain* frmMain = nullptr;

namespace {

// Colours of the form's design, by their classic names.
const QColor kBlue(0x00, 0x00, 0xFF);
const QColor kMoneyGreen(0xC0, 0xDC, 0xC0);

// Rows of the (never filled) file list are 13 pixels high.
class FixedRowHeightDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Keeps the base width and forces every row to 13 pixels.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(13);
        return size;
    }
};

// Tahoma at 8 points, which is 11 pixels at the 96 dpi the layout is drawn
// for. Where Tahoma is missing, font matching falls back to the system's
// sans-serif face.
QFont FormFont() {
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

// Texts cross to app/core as UTF-8 bytes; FromAnsi reads them back with their explicit size, so no
// terminator is needed.
AnsiString ToAnsi(const QString& text) {
    return text.toUtf8().toStdString();
}

QString FromAnsi(const AnsiString& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The parent owns the label, as it does every widget made here.
QLabel* MakeLabel(QWidget* parent, const char* name, const char* caption, const QRect& geometry) {
    auto* label = new QLabel(QString::fromLatin1(caption), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    return label;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, const QRect& geometry) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(geometry);
    return edit;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption,
                        const QRect& geometry) {
    // StrongFocus lets both Tab and a click focus the button; autoDefault off keeps it from acting
    // as a default button.
    auto* button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

TfrmMain::TfrmMain(QWidget* owner) : TfrmMain(SettingsFactory(CreateProductSettings), owner) {}

// No maximise button and a fixed-size frame.
TfrmMain::TfrmMain(SettingsFactory createSettings, QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      scan_([this] {
          // The scan's notice may come from its own thread; the queued call runs CollectScan later
          // on the window's thread.
          QMetaObject::invokeMethod(this, &TfrmMain::CollectScan, Qt::QueuedConnection);
      }) {
    // Must come first: it creates `log_`, which RunStartup writes to.
    BuildControls();

    StartupResult startup = RunStartup(*log_, createSettings);
    // The window owns the settings from here until FormClose; the factory may yield none.
    settings_ = std::move(startup.settings);
    txtSourceFolder->setText(FromAnsi(startup.sourceFolder));
    txtOutputFolder->setText(FromAnsi(startup.outputFolder));
}

TfrmMain::~TfrmMain() {
    if (frmMain == this) frmMain = nullptr;
}

void TfrmMain::BuildControls() {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("ORSEK, Inc. - report file scanner"));
    setWindowIcon(QIcon(QStringLiteral(":/rptscan/rptscan.png")));
    setFixedSize(506, 379);
    move(0, 0);
    setFont(FormFont());
    QPalette formPalette = palette();
    // The window background takes the button face colour.
    formPalette.setColor(QPalette::Window, formPalette.color(QPalette::Button));
    setPalette(formPalette);
    setAutoFillBackground(true);

    // Created in tab order, so that the focus chain starts at the source box.
    lblSourceFolderDescr =
        MakeLabel(this, "lblSourceFolderDescr", "Source folder", QRect(8, 8, 81, 13));
    lblSourceFolderDescr->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    txtSourceFolder = MakeEdit(this, "txtSourceFolder", QRect(95, 5, 403, 21));
    txtOutputFolder = MakeEdit(this, "txtOutputFolder", QRect(95, 32, 403, 21));
    lblOutputFolderDescr =
        MakeLabel(this, "lblOutputFolderDescr", "Output folder", QRect(8, 35, 81, 13));
    lblOutputFolderDescr->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    memoLog = new QPlainTextEdit(this);
    memoLog->setObjectName(QStringLiteral("memoLog"));
    memoLog->setGeometry(8, 80, 490, 260);
    // Read-only, yet the caret can be moved and text selected with mouse and
    // keyboard, as the log's appends go to the caret.
    memoLog->setReadOnly(true);
    memoLog->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    memoLog->setFocusPolicy(Qt::StrongFocus);
    // No undo history is kept for the appended log.
    memoLog->setUndoRedoEnabled(false);
    memoLog->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Lines wrap, so the horizontal bar is shown though never needed.
    memoLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    Label1 = MakeLabel(this, "Label1", "RPT files which are NOT actual report files...",
                       QRect(8, 61, 490, 13));
    QPalette bluePalette = Label1->palette();
    bluePalette.setColor(QPalette::WindowText, kBlue);
    Label1->setPalette(bluePalette);

    cmdScan = MakeButton(this, "cmdScan", "&Scan", QRect(348, 346, 75, 25));
    cmdExit = MakeButton(this, "cmdExit", "E&xit", QRect(423, 346, 75, 25));

    lstFiles = new QListWidget(this);
    lstFiles->setObjectName(QStringLiteral("lstFiles"));
    lstFiles->setGeometry(8, 356, 121, 15);
    // The list owns its delegate.
    lstFiles->setItemDelegate(new FixedRowHeightDelegate(lstFiles));
    QPalette listPalette = lstFiles->palette();
    listPalette.setColor(QPalette::Base, kMoneyGreen);
    lstFiles->setPalette(listPalette);
    // Hidden and disabled; nothing fills or reads it.
    lstFiles->setEnabled(false);
    lstFiles->setVisible(false);

    // Tab from Exit goes on to the list, which its disabled state skips.
    setTabOrder(txtSourceFolder, txtOutputFolder);
    setTabOrder(txtOutputFolder, memoLog);
    setTabOrder(memoLog, cmdScan);
    setTabOrder(cmdScan, cmdExit);
    setTabOrder(cmdExit, lstFiles);

    connect(cmdScan, &QPushButton::clicked, this, &TfrmMain::cmdScanClick);
    connect(cmdExit, &QPushButton::clicked, this, &TfrmMain::cmdExitClick);

    // Created after `memoLog`; as a member it is destroyed before QWidget's destructor deletes the
    // box, so the box outlives the sink.
    log_ = std::make_unique<MemoLogSink>(memoLog);
}

LogSink& TfrmMain::Log() {
    return *log_;
}

void TfrmMain::cmdScanClick() {
    // One scan at a time: Scan pressed during a scan does nothing.
    if (scan_.Running()) return;
    scan_.Start(ToAnsi(txtSourceFolder->text()), ToAnsi(txtOutputFolder->text()));
}

void TfrmMain::CollectScan() {
    {
        // Scoped so the layout and scroll end before RunDeferred, which may close the window or
        // start another scan.
        MemoLogBatch batch(memoLog);
        // False while the scan still runs; the next notice comes back here.
        if (!scan_.Collect(*log_)) return;
    }
    scan_.RunDeferred(
        [this] {
            // With the scan ended, closeEvent now accepts; the window stays up only if the close
            // was ignored.
            close();
            return !isVisible();
        },
        [this] { cmdScanClick(); });
}

void TfrmMain::cmdExitClick() {
    close();
}

void TfrmMain::FormShow() {
    // The focus goes to the first empty folder box, else to Scan, as InitialFocus decides from
    // both texts.
    switch (InitialFocus(ToAnsi(txtSourceFolder->text()), ToAnsi(txtOutputFolder->text()))) {
        case FocusTarget::SourceFolder:
            txtSourceFolder->setFocus();
            break;
        case FocusTarget::OutputFolder:
            txtOutputFolder->setFocus();
            break;
        case FocusTarget::ScanButton:
            cmdScan->setFocus();
            break;
    }
}

void TfrmMain::FormClose() {
    ReleaseSettings(settings_);
}

void TfrmMain::showEvent(QShowEvent* event) {
    // Base handling first, then the focus move.
    QWidget::showEvent(event);
    // A window restored from the task bar is not shown anew.
    if (!event->spontaneous()) FormShow();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    // A running scan is stopped first; the window closes once it has ended.
    if (scan_.Running()) {
        scan_.Stop();
        // The window stays open; CollectScan closes it once the scan has ended.
        scan_.Defer(WindowScan::Request::kClose);
        event->ignore();
        return;
    }
    // Reached only on a close that goes through, so settings are released once, at the real close.
    FormClose();
    event->accept();
}
