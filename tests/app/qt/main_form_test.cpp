/*
 * Tests the Qt main form TfrmMain. QtWindowDriver adapts the form to the shared typed suite
 * WindowSuite. It builds a temporary product whose INI names <tmp>/Product as its data folder,
 * with one report and one impostor, and snapshots the tree. It then supplies static input actions
 * (clicks, Alt mnemonics, the close box) and queries on the log, caret, focus, boxes and disk. Log
 * texts are translated between the form's single "\n" and the suite's "\r\n". QtWindow derives
 * from the same suite to add Qt-only tests: focus on re-show, Alt+X during a scan, each control's
 * designed properties, and line breaks in the log.
 */
#include "app/qt/main_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextCursor>
#include <QWindow>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "app/window_suite.h"
#include "support/file_snapshot.h"

// Readable failure messages for texts.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

using namespace app_test;

// The log as the user reads it: one line per "\r\n".
QString Shown(const std::string& logText) {
    QString text = QString::fromStdString(logText);
    // The editor holds each line end as one character, so lengths computed here match its
    // positions, e.g. "a\r\nb" counts 3.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}

// Non-reports does not exist before this scan, so it is created; the impostor's path is given
// relative to the Data folder.
const std::string kScanLog =
    "Verifying output folder exists...did not exist.\r\n"
    "Creating output folder...created.\r\n"
    "Loading report file list...2 report files found.\r\n"
    "Scanning report files...\r\n"
    "/sub/b.rpt is NOT a report file. Moving file...moved.\r\n"
    "Report file scan complete.\r\n";

}  // namespace

// The Qt window as the shared window suite drives it (window_suite.h), on a
// product whose INI names <tmp>/Product as its data folder, with one genuine
// report and one impostor below <tmp>/Product/Data.
class QtWindowDriver : public ::testing::Test {
  public:
    using Form = TfrmMain;
    // The separator the driver's folder texts end in, as Source() and Output() show.
    static constexpr const char* kSeparator = "/";

    static void ClickScan(TfrmMain& form) { QTest::mouseClick(form.cmdScan, Qt::LeftButton); }
    // A mnemonic presses its button and releases it a moment later, as a click.
    static void AltS(TfrmMain& form) {
        QTest::keyClick(&form, Qt::Key_S, Qt::AltModifier);
        // The wait for the button to come up makes sure the press and release both arrived before
        // the suite looks at the result.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form.cmdScan->isDown(); }));
    }
    static void ClickExit(TfrmMain& form) { QTest::mouseClick(form.cmdExit, Qt::LeftButton); }
    static void AltX(TfrmMain& form) {
        QTest::keyClick(&form, Qt::Key_X, Qt::AltModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form.cmdExit->isDown(); }));
    }
    // Closes through the window handle, as the title bar's close box would, not through the
    // widget's close().
    static void CloseBox(TfrmMain& form) { form.windowHandle()->close(); }

  protected:
    // Each initializer uses the members declared before it (tmp_, root_, data_, ini_, windows_),
    // so the declaration order below must stay as it is.
    QtWindowDriver()
        : root_(tmp_.Path() / "Product"),
          data_(root_ / "Data"),
          ini_(ProductIni(root_.string())),
          windows_(MakeWindowsDir(tmp_, ini_)) {
        WriteFile(data_ / "a.rpt", ReportBytes());
        WriteFile(data_ / "sub" / "b.rpt", FakeReport());
        // The snapshot is taken after the files are written, so ExpectNothingMoved compares
        // against the full fixture, INI included.
        before_ = test_support::TakeSnapshot({tmp_.path()});
    }

    std::string Source() const { return data_.string() + "/"; }
    std::string Output() const { return (data_ / "Non-reports").string() + "/"; }
    void ExpectScanDone() const {
        EXPECT_EQ(ReadFile(data_ / "a.rpt"), ReportBytes());
        EXPECT_FALSE(fs::exists(data_ / "sub" / "b.rpt"));
        EXPECT_EQ(ReadFile(data_ / "Non-reports" / "b.rpt"), FakeReport());
    }

    std::string RootText() const { return root_.string(); }
    const std::string& IniText() const { return ini_; }
    std::string IniOnDisk() const { return ReadFile(windows_ / "Vek.ini"); }
    void WriteIni(const std::string& dataDir) const {
        WriteFile(windows_ / "Vek.ini", ProductIni(dataDir));
    }
    void RemoveIni() const { fs::remove(windows_ / "Vek.ini"); }
    SettingsFactory FromIni() const { return SettingsOn(windows_); }
    const std::string& ScanLog() const { return kScanLog; }
    // Nothing below the temporary folder changed.
    void ExpectNothingMoved() const {
        // The whole temporary tree is compared, so a rewritten INI fails this as well as a moved
        // file.
        EXPECT_EQ(test_support::TakeSnapshot({tmp_.path()}), before_);
        EXPECT_EQ(ReadFile(data_ / "sub" / "b.rpt"), FakeReport());
        // Nothing may be moved, and the output folder must not even be created.
        EXPECT_FALSE(fs::exists(data_ / "Non-reports"));
    }
    void ExpectReportAndImpostorStayed() const {
        EXPECT_EQ(ReadFile(data_ / "a.rpt"), ReportBytes());
        EXPECT_EQ(ReadFile(data_ / "sub" / "b.rpt"), FakeReport());
    }
    bool Exists(const std::string& path) const { return fs::exists(path); }
    void AddImpostor(const std::string& name) const {
        // The content includes the name, so impostors differ in content as well as in name.
        WriteFile(data_ / name, "not a report: " + name);
    }
    test_support::Snapshot TakeDataSnapshot() const {
        return test_support::TakeSnapshot({data_.string()});
    }
    bool Conserved(const test_support::Snapshot& before) const {
        return test_support::Conserved(before, TakeDataSnapshot());
    }
    std::size_t FilesInOutput() const {
        return test_support::TakeSnapshot({(data_ / "Non-reports").string()}).size();
    }

    ::testing::AssertionResult ShowAndActivate(TfrmMain& form) const {
        form.show();
        form.activateWindow();
        // Waits, processing events, until the window is active or Qt's default timeout runs out.
        if (QTest::qWaitForWindowActive(&form)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the window did not become active";
    }
    ::testing::AssertionResult ShowDuringLongScan(TfrmMain& form) const {
        // This driver shows the window the same way whether or not a long scan is set up.
        return ShowAndActivate(form);
    }
    // The scan runs off the window's thread; its log arrives meanwhile.
    ::testing::AssertionResult WaitForScan(TfrmMain& form) const {
        // Polls up to 20 seconds while processing events, so the log lines the scan sends reach
        // the form during the wait.
        if (QTest::qWaitFor([&] { return !form.ScanRunning(); }, 20000)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "the scan did not end";
    }
    ::testing::AssertionResult WaitUntil(TfrmMain&, const std::function<bool()>& done) const {
        if (QTest::qWaitFor(done, 10000)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "timed out";
    }
    void Idle(TfrmMain&, std::chrono::milliseconds time) const {
        // QTest::qWait processes events for the whole time instead of sleeping.
        QTest::qWait(static_cast<int>(time.count()));
    }
    // Closing hides the form without destroying it, so hidden counts as closed.
    bool IsOpen(const TfrmMain& form) const { return form.isVisible(); }
    ::testing::AssertionResult WaitUntilClosed(TfrmMain& form) const {
        return WaitUntil(form, [&] { return !form.isVisible(); });
    }
    void ExpectEnded(const TfrmMain& form) const { EXPECT_FALSE(form.isVisible()); }
    // Offscreen there is no screen to read, so nothing is checked.
    void ExpectLogPainted(TfrmMain&) const {}  // no screen to read offscreen

    std::string Log(const TfrmMain& form) const {
        // The editor gives "\n"; Crlf turns each into "\r\n" so the text compares with the log
        // texts.
        return Crlf(form.memoLog->toPlainText().toStdString());
    }
    // The hidden window keeps its log.
    std::optional<std::string> LogAfterClose(const TfrmMain& form) const { return Log(form); }
    // Positions count one character per line end, matching Units below.
    window_suite::Caret LogCaret(const TfrmMain& form) const {
        const QTextCursor caret = form.memoLog->textCursor();
        return {static_cast<std::size_t>(caret.selectionStart()),
                static_cast<std::size_t>(caret.selectionEnd())};
    }
    std::size_t Units(const std::string& logText) const {
        return static_cast<std::size_t>(Shown(logText).size());
    }
    std::string LogSelection(const TfrmMain& form) const {
        QString text = form.memoLog->textCursor().selectedText();
        // selectedText gives each line break as U+2029, which is turned back into the log's
        // "\r\n".
        text.replace(QChar(QChar::ParagraphSeparator), QLatin1String("\r\n"));
        return text.toStdString();
    }
    ::testing::AssertionResult SelectSecondLogLineAndTypeOverIt(TfrmMain& form) const {
        // Ctrl+Home goes to the start, Down to the second line, and Shift+Down selects that line
        // with its line end.
        QTest::keyClick(form.memoLog, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(form.memoLog, Qt::Key_Down);
        QTest::keyClick(form.memoLog, Qt::Key_Down, Qt::ShiftModifier);
        if (LogSelection(form) != "Loading source folder...done.\r\n") {
            return ::testing::AssertionFailure() << "selected: " << LogSelection(form);
        }
        // Types over the selection and presses Delete; the caller judges what the read-only log
        // did with it.
        QTest::keyClicks(form.memoLog, "typed");
        QTest::keyClick(form.memoLog, Qt::Key_Delete);
        return ::testing::AssertionSuccess();
    }

    std::string SourceBox(const TfrmMain& form) const {
        return form.txtSourceFolder->text().toStdString();
    }
    std::string OutputBox(const TfrmMain& form) const {
        return form.txtOutputFolder->text().toStdString();
    }
    void TypeFolders(TfrmMain& form, const std::string& source, const std::string& output) const {
        // keyClicks types character by character, appending to what the boxes already hold.
        QTest::keyClicks(form.txtSourceFolder, QString::fromStdString(source));
        QTest::keyClicks(form.txtOutputFolder, QString::fromStdString(output));
    }
    // clear() changes the text without a user edit; the variant below goes through the keyboard
    // path instead, so the line edit's textEdited signal fires.
    void ClearOutputBox(TfrmMain& form) const { form.txtOutputFolder->clear(); }
    ::testing::AssertionResult EmptyOutputBoxByKeyboard(TfrmMain& form) const {
        form.txtOutputFolder->selectAll();
        QTest::keyClick(form.txtOutputFolder, Qt::Key_Delete);
        return ::testing::AssertionSuccess();
    }
    window_suite::Control Focused(const TfrmMain& form) const {
        using window_suite::Control;
        // The application's focus widget is compared to each control; anything else, including
        // lstFiles, maps to kOther.
        const QWidget* focus = QApplication::focusWidget();
        if (focus == form.txtSourceFolder) return Control::kSourceBox;
        if (focus == form.txtOutputFolder) return Control::kOutputBox;
        if (focus == form.memoLog) return Control::kLog;
        if (focus == form.cmdScan) return Control::kScan;
        if (focus == form.cmdExit) return Control::kExit;
        return Control::kOther;
    }

    TempDir tmp_;
    fs::path root_;
    fs::path data_;
    std::string ini_;
    fs::path windows_;

  private:
    static std::string Crlf(const std::string& text) {
        std::string out;
        // Each "\n" becomes "\r\n", e.g. "a\nb\n" becomes "a\r\nb\r\n".
        for (const char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return out;
    }

    test_support::Snapshot before_;
};

namespace window_suite {
// Runs every WindowSuite test against this driver under the prefix Window.
INSTANTIATE_TYPED_TEST_SUITE_P(Window, WindowSuite, QtWindowDriver);
}  // namespace window_suite

namespace {

// What the shared suite does not cover: the Qt window's own tests.
class QtWindow : public window_suite::WindowSuite<QtWindowDriver> {};

TEST_F(QtWindow, FocusIsChosenAgainEachTimeTheWindowIsShown) {
    TfrmMain form(SettingsOn(windows_));
    ASSERT_TRUE(ShowAndActivate(form));
    form.hide();
    // The box is cleared while the window is hidden; the source box still holds the INI's folder,
    // so the output box is the empty one when it shows again.
    form.txtOutputFolder->clear();
    form.show();
    // The control that takes the focus when the window is next active.
    EXPECT_EQ(form.focusWidget(), form.txtOutputFolder);
}

TEST_F(QtWindow, AltXDuringAScanStopsTheListingAndClosesTheWindow) {
    // The suite's scenario with Alt+X as the action that closes the window.
    ClosesDuringAScanWhenPressed(QtWindowDriver::AltX);
}

TEST_F(QtWindow, AltXDuringTheMovesClosesAfterTheMovesInFlight) {
    ClosesDuringTheMovesWhenPressed(QtWindowDriver::AltX);
}

// Whether `text` (mnemonic marks removed) fits `box` in `widget`'s font.
::testing::AssertionResult CaptionFits(const QWidget* widget, QString text, QSize box) {
    // The mnemonic marker is not drawn, so it takes no width.
    text.remove(QLatin1Char('&'));
    const QFontMetrics metrics(widget->font());
    const QSize needed(metrics.horizontalAdvance(text), metrics.height());
    if (needed.width() <= box.width() && needed.height() <= box.height())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << widget->objectName().toStdString() << ": \"" << text.toStdString() << "\" needs "
           << needed.width() << "x" << needed.height() << " in "
           << QFontInfo(widget->font()).family().toStdString() << ", has " << box.width() << "x"
           << box.height();
}

// Other widgets, such as the QListWidget, give "", which is what the lstFiles row expects.
QString TextOf(const QWidget* w) {
    if (auto* label = qobject_cast<const QLabel*>(w)) return label->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(w)) return edit->text();
    if (auto* button = qobject_cast<const QPushButton*>(w)) return button->text();
    if (auto* memo = qobject_cast<const QPlainTextEdit*>(w)) return memo->toPlainText();
    return QString();
}

TEST_F(QtWindow, EveryControlHasTheDesignedProperties) {
    // With no settings the log holds only the FAILED line and both boxes stay empty.
    TfrmMain form(NoSettings());
    ASSERT_TRUE(ShowAndActivate(form));

    // Window.
    EXPECT_EQ(form.windowTitle(), QStringLiteral("ORSEK, Inc. - report file scanner"));
    // Minimum and maximum equal the size, so the window cannot be resized.
    EXPECT_EQ(form.size(), QSize(506, 379));
    EXPECT_EQ(form.minimumSize(), QSize(506, 379));
    EXPECT_EQ(form.maximumSize(), QSize(506, 379));
    EXPECT_EQ(form.pos(), QPoint(0, 0));
    const Qt::WindowFlags flags = form.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(form.windowIcon().availableSizes().isEmpty());
    EXPECT_TRUE(form.autoFillBackground());
    // The window background takes the application's button colour, not its window colour.
    EXPECT_EQ(form.palette().color(QPalette::Window),
              QApplication::palette().color(QPalette::Button));
    EXPECT_EQ(form.palette().color(QPalette::WindowText),
              QApplication::palette().color(QPalette::WindowText));
    EXPECT_EQ(form.font().family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(form.font().pixelSize(), 11);

    struct Row {
        QWidget* widget;
        const char* name;
        const char* className;
        const char* text;
        QRect geometry;
        bool visible;
        bool enabled;
    };
    // lstFiles is the one control that is hidden and disabled.
    const Row rows[] = {
        {form.lblSourceFolderDescr, "lblSourceFolderDescr", "QLabel", "Source folder",
         QRect(8, 8, 81, 13), true, true},
        {form.lblOutputFolderDescr, "lblOutputFolderDescr", "QLabel", "Output folder",
         QRect(8, 35, 81, 13), true, true},
        {form.Label1, "Label1", "QLabel", "RPT files which are NOT actual report files...",
         QRect(8, 61, 490, 13), true, true},
        {form.txtSourceFolder, "txtSourceFolder", "QLineEdit", "", QRect(95, 5, 403, 21), true,
         true},
        {form.txtOutputFolder, "txtOutputFolder", "QLineEdit", "", QRect(95, 32, 403, 21), true,
         true},
        {form.memoLog, "memoLog", "QPlainTextEdit", "Creating INI object...FAILED\n",
         QRect(8, 80, 490, 260), true, true},
        {form.cmdScan, "cmdScan", "QPushButton", "&Scan", QRect(348, 346, 75, 25), true, true},
        {form.cmdExit, "cmdExit", "QPushButton", "E&xit", QRect(423, 346, 75, 25), true, true},
        {form.lstFiles, "lstFiles", "QListWidget", "", QRect(8, 356, 121, 15), false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(row.widget, nullptr);
        EXPECT_EQ(row.widget->objectName(), QString::fromLatin1(row.name));
        EXPECT_EQ(row.widget->parentWidget(), &form);
        EXPECT_STREQ(row.widget->metaObject()->className(), row.className);
        EXPECT_EQ(TextOf(row.widget), QString::fromLatin1(row.text));
        EXPECT_EQ(row.widget->geometry(), row.geometry);
        EXPECT_EQ(row.widget->isVisible(), row.visible);
        EXPECT_EQ(row.widget->isEnabled(), row.enabled);
        EXPECT_EQ(row.widget->font(), form.font());
        // Only labels and buttons have captions to fit; for buttons the style's margin is taken
        // off both sides of the width.
        if (qobject_cast<QLabel*>(row.widget) || qobject_cast<QPushButton*>(row.widget)) {
            QSize room = row.geometry.size();
            if (qobject_cast<QPushButton*>(row.widget)) {
                const int margin = row.widget->style()->pixelMetric(QStyle::PM_ButtonMargin);
                room -= QSize(2 * margin, 0);
            }
            EXPECT_TRUE(CaptionFits(row.widget, TextOf(row.widget), room));
        }
    }

    // Tab order: the focusable controls in the focus chain.
    std::vector<QWidget*> tabOrder;
    // Walks the focus chain from the form back round to it, keeping the form's direct children
    // that accept Tab focus; the hidden lstFiles still has a Tab-focus policy, so it stays in the
    // expected order.
    for (QWidget* w = form.nextInFocusChain(); w != &form; w = w->nextInFocusChain()) {
        if (w->parentWidget() == &form && (w->focusPolicy() & Qt::TabFocus)) tabOrder.push_back(w);
    }
    const std::vector<QWidget*> expectedOrder = {form.txtSourceFolder, form.txtOutputFolder,
                                                 form.memoLog,         form.cmdScan,
                                                 form.cmdExit,         form.lstFiles};
    EXPECT_EQ(tabOrder, expectedOrder);

    // Kind-specific properties.
    EXPECT_EQ(form.lblSourceFolderDescr->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(form.lblOutputFolderDescr->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(form.Label1->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_FALSE(form.txtSourceFolder->isReadOnly());
    EXPECT_FALSE(form.txtOutputFolder->isReadOnly());
    EXPECT_TRUE(form.memoLog->isReadOnly());
    EXPECT_TRUE(form.memoLog->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    EXPECT_EQ(form.memoLog->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(form.memoLog->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(form.memoLog->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(form.cmdScan->shortcut(), QKeySequence(Qt::ALT | Qt::Key_S));
    EXPECT_EQ(form.cmdExit->shortcut(), QKeySequence(Qt::ALT | Qt::Key_X));
    EXPECT_EQ(form.lstFiles->count(), 0);
    EXPECT_EQ(form.lstFiles->palette().color(QPalette::Base), QColor(0xC0, 0xDC, 0xC0));
    // The list's delegate gives rows 13 pixels high.
    EXPECT_EQ(
        form.lstFiles->itemDelegate()->sizeHint(QStyleOptionViewItem(), QModelIndex()).height(),
        13);
}

TEST_F(QtWindow, LogShowsEachLineEndAsOneLineBreak) {
    TfrmMain form(NoSettings());
    // Text arrives in pieces: "two" is continued by " and more" with no break added between
    // appends.
    form.Log().Append("one\r\ntwo");
    form.Log().Append(" and more\r\n");
    form.Log().Append("three\r\n");

    EXPECT_EQ(form.memoLog->toPlainText(),
              QStringLiteral("Creating INI object...FAILED\none\ntwo and more\nthree\n"));
    // Five blocks: the FAILED line, "one", "two and more", "three", and the empty block after the
    // final line end.
    EXPECT_EQ(form.memoLog->document()->blockCount(), 5);
}

}  // namespace
