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
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "app/app_test_support.h"
#include "fsutil/tree_walk.h"
#include "platform/locked_file.h"
#include "platform/test_seams.h"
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
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}

const std::string kStartupLog =
    "Creating INI object...complete.\r\n"
    "Loading source folder...done.\r\n"
    "Creating \"move\" folder...done.\r\n";

const std::string kScanLog =
    "Verifying output folder exists...did not exist.\r\n"
    "Creating output folder...created.\r\n"
    "Loading report file list...2 report files found.\r\n"
    "Scanning report files...\r\n"
    "/sub/b.rpt is NOT a report file. Moving file...moved.\r\n"
    "Report file scan complete.\r\n";

// A product whose INI names <tmp>/Product as its data folder, with one
// genuine report and one impostor below <tmp>/Product/Data.
class WindowTest : public ::testing::Test {
  protected:
    WindowTest()
        : root_(tmp_.Path() / "Product"),
          data_(root_ / "Data"),
          ini_(ProductIni(root_.string())),
          windows_(MakeWindowsDir(tmp_, ini_)) {
        WriteFile(data_ / "a.rpt", ReportBytes());
        WriteFile(data_ / "sub" / "b.rpt", FakeReport());
    }

    std::string Source() const { return data_.string() + "/"; }
    std::string Output() const { return (data_ / "Non-reports").string() + "/"; }

    void ShowAndActivate(TfrmMain& form) {
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    void ExpectScanDone() {
        EXPECT_EQ(ReadFile(data_ / "a.rpt"), ReportBytes());
        EXPECT_FALSE(fs::exists(data_ / "sub" / "b.rpt"));
        EXPECT_EQ(ReadFile(data_ / "Non-reports" / "b.rpt"), FakeReport());
    }

    TempDir tmp_;
    fs::path root_;
    fs::path data_;
    std::string ini_;
    fs::path windows_;
};

class StartupTest : public WindowTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(StartupTest, FillsLogAndBothBoxesFromTheIni) {
    WriteFile(windows_ / "Vek.ini", ProductIni(root_.string() + GetParam()));
    TfrmMain form(SettingsOn(windows_));

    EXPECT_EQ(form.memoLog->toPlainText(), Shown(kStartupLog));
    EXPECT_EQ(form.txtSourceFolder->text().toStdString(), Source());
    EXPECT_EQ(form.txtOutputFolder->text().toStdString(), Output());
    ASSERT_NE(form.Settings(), nullptr);
    EXPECT_EQ(form.Settings()->Directories->DataDir, root_.string() + GetParam());
}

INSTANTIATE_TEST_SUITE_P(DataDir, StartupTest, ::testing::Values("", "/"), [](const auto& info) {
    return std::string(*info.param ? "WithTrailingSeparator" : "WithoutTrailingSeparator");
});

TEST_F(WindowTest, FocusAfterShowingFollowsTheBoxes) {
    const struct {
        const char* name;
        bool withSettings;
        bool clearOutputBeforeShowing;
        QLineEdit* TfrmMain::*box;  // null: the Scan button
    } cases[] = {
        {"both boxes filled", true, false, nullptr},
        {"output box emptied", true, true, &TfrmMain::txtOutputFolder},
        {"no settings object", false, false, &TfrmMain::txtSourceFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TfrmMain form(c.withSettings ? SettingsOn(windows_) : SettingsFactory());
        if (c.clearOutputBeforeShowing) form.txtOutputFolder->clear();
        ShowAndActivate(form);
        QWidget* expected = c.box ? static_cast<QWidget*>(form.*c.box) : form.cmdScan;
        EXPECT_EQ(QApplication::focusWidget(), expected);
    }
}

TEST_F(WindowTest, FocusIsChosenAgainEachTimeTheWindowIsShown) {
    TfrmMain form(SettingsOn(windows_));
    ShowAndActivate(form);
    form.hide();
    form.txtOutputFolder->clear();
    form.show();
    // The control that takes the focus when the window is next active.
    EXPECT_EQ(form.focusWidget(), form.txtOutputFolder);
}

struct Trigger {
    const char* name;
    std::function<void(TfrmMain&)> press;
};

void PrintTo(const Trigger& trigger, std::ostream* os) {
    *os << trigger.name;
}

void ClickScan(TfrmMain& form) {
    QTest::mouseClick(form.cmdScan, Qt::LeftButton);
}
// The scan runs off the window's thread; its log arrives meanwhile.
void WaitForScan(TfrmMain& form) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.ScanRunning(); }, 20000));
}
// A mnemonic presses its button and releases it a moment later, as a click.
void AltS(TfrmMain& form) {
    QTest::keyClick(&form, Qt::Key_S, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.cmdScan->isDown(); }));
}
void ClickExit(TfrmMain& form) {
    QTest::mouseClick(form.cmdExit, Qt::LeftButton);
}
void AltX(TfrmMain& form) {
    QTest::keyClick(&form, Qt::Key_X, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.cmdExit->isDown(); }));
}
void CloseBox(TfrmMain& form) {
    form.windowHandle()->close();
}

std::string TriggerName(const ::testing::TestParamInfo<Trigger>& info) {
    return info.param.name;
}

class ScanTriggerTest : public WindowTest, public ::testing::WithParamInterface<Trigger> {};

TEST_P(ScanTriggerTest, MovesTheImpostorAndAppendsTheScanLog) {
    TfrmMain form(SettingsOn(windows_));
    ShowAndActivate(form);

    GetParam().press(form);
    WaitForScan(form);

    ExpectScanDone();
    EXPECT_EQ(form.memoLog->toPlainText(), Shown(kStartupLog + kScanLog));
    // The caret stays behind the last text.
    EXPECT_EQ(form.memoLog->textCursor().position(),
              form.memoLog->document()->characterCount() - 1);
}

INSTANTIATE_TEST_SUITE_P(By, ScanTriggerTest,
                         ::testing::Values(Trigger{"ClickOnScan", ClickScan},
                                           Trigger{"AltS", AltS}),
                         TriggerName);

TEST_F(WindowTest, ScanReplacesTheLogSelectionAndTypingChangesNothing) {
    TfrmMain form(SettingsOn(windows_));
    ShowAndActivate(form);

    // Select the second line with the keyboard, as a user would.
    QTest::keyClick(form.memoLog, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(form.memoLog, Qt::Key_Down);
    QTest::keyClick(form.memoLog, Qt::Key_Down, Qt::ShiftModifier);
    ASSERT_EQ(form.memoLog->textCursor().selectedText(),
              QStringLiteral("Loading source folder...done.") + QChar(QChar::ParagraphSeparator));
    QTest::keyClicks(form.memoLog, "typed");
    QTest::keyClick(form.memoLog, Qt::Key_Delete);
    ASSERT_EQ(form.memoLog->toPlainText(), Shown(kStartupLog));

    ClickScan(form);
    WaitForScan(form);

    ExpectScanDone();
    EXPECT_EQ(form.memoLog->toPlainText(), Shown("Creating INI object...complete.\r\n" + kScanLog +
                                                 "Creating \"move\" folder...done.\r\n"));
    const QTextCursor caret = form.memoLog->textCursor();
    EXPECT_FALSE(caret.hasSelection());
    EXPECT_EQ(caret.position(), Shown("Creating INI object...complete.\r\n" + kScanLog).size());
}

TEST_F(WindowTest, EmptiedOutputBoxLogsOnlyTheFailedOutputStepAndWhy) {
    TfrmMain form(SettingsOn(windows_));
    ShowAndActivate(form);
    form.txtOutputFolder->selectAll();
    QTest::keyClick(form.txtOutputFolder, Qt::Key_Delete);
    ASSERT_EQ(form.txtOutputFolder->text(), QString());

    ClickScan(form);
    WaitForScan(form);

    EXPECT_EQ(form.memoLog->toPlainText(),
              Shown(kStartupLog + "Verifying output folder exists...did not exist.\r\n"
                                  "Creating output folder...FAILED. Exiting scan.\r\n"
                                  "mkdir(): the folder text is empty\r\n"));
    EXPECT_EQ(ReadFile(data_ / "sub" / "b.rpt"), FakeReport());
    EXPECT_FALSE(fs::exists(data_ / "Non-reports"));
}

TEST_F(WindowTest, WithoutSettingsObjectTheBoxesStayEmptyAndTypedFoldersScan) {
    TfrmMain form([] { return std::unique_ptr<CQuorvelSettings>(); });
    ShowAndActivate(form);

    EXPECT_EQ(form.Settings(), nullptr);
    EXPECT_EQ(form.memoLog->toPlainText(), QStringLiteral("Creating INI object...FAILED\n"));
    EXPECT_EQ(form.txtSourceFolder->text(), QString());
    EXPECT_EQ(form.txtOutputFolder->text(), QString());

    QTest::keyClicks(form.txtSourceFolder, QString::fromStdString(Source()));
    QTest::keyClicks(form.txtOutputFolder, QString::fromStdString(Output()));
    ClickScan(form);
    WaitForScan(form);

    ExpectScanDone();
    EXPECT_EQ(form.memoLog->toPlainText(), Shown("Creating INI object...FAILED\r\n" + kScanLog));

    ClickExit(form);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(WindowTest, WithoutIniTheLogSaysWhyTheBoxesAreEmpty) {
    fs::remove(windows_ / "Vek.ini");
    TfrmMain form(SettingsOn(windows_));

    ASSERT_NE(form.Settings(), nullptr);
    EXPECT_EQ(form.memoLog->toPlainText(),
              QStringLiteral("Creating INI object...complete.\n"
                             "Loading source folder...no data folder is set.\n"
                             "The specified INI file DOES NOT exist.\n"));
    EXPECT_EQ(form.txtSourceFolder->text(), QString());
    EXPECT_EQ(form.txtOutputFolder->text(), QString());
}

class CloseTest : public WindowTest, public ::testing::WithParamInterface<Trigger> {};

TEST_P(CloseTest, DestroysTheSettingsAndLeavesTheIniAsItWas) {
    TfrmMain form(SettingsOn(windows_));
    ShowAndActivate(form);
    ClickScan(form);
    WaitForScan(form);
    ASSERT_NE(form.Settings(), nullptr);

    GetParam().press(form);

    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.Settings(), nullptr);
    EXPECT_EQ(ReadFile(windows_ / "Vek.ini"), ini_);
}

INSTANTIATE_TEST_SUITE_P(By, CloseTest,
                         ::testing::Values(Trigger{"ClickOnExit", ClickExit}, Trigger{"AltX", AltX},
                                           Trigger{"CloseBox", CloseBox}),
                         TriggerName);

// Holds the scan's walk just before it opens a subfolder, until released (or
// for ten seconds at most, so that a window that waits for the scan fails
// its test instead of hanging): a scan that takes as long as the test needs.
std::atomic<bool> g_walkReleased{true};
void HoldTheWalk(const AnsiString&) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!g_walkReleased && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

class HeldScanTest : public WindowTest {
  protected:
    void SetUp() override {
        g_walkReleased = false;
        SetWalkOpenHookForTesting(HoldTheWalk);
    }
    void TearDown() override {
        g_walkReleased = true;
        SetWalkOpenHookForTesting(nullptr);
    }
    // Clicks Scan and waits until the scan is held in its walk, the first
    // lines of its log in the log box.
    void StartHeldScan(TfrmMain& form) {
        ClickScan(form);
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return form.memoLog->toPlainText().endsWith(
                QLatin1String("Loading report file list..."));
        }));
        EXPECT_TRUE(form.ScanRunning());
    }
};

class CloseDuringScanTest : public HeldScanTest, public ::testing::WithParamInterface<Trigger> {};

// A stop takes effect once the listing in hand returns: nothing is moved,
// and the window closes.
TEST_P(CloseDuringScanTest, StopsTheListingAndClosesTheWindow) {
    TfrmMain form(SettingsOn(windows_));
    ShowAndActivate(form);
    StartHeldScan(form);
    // The scan's texts so far, after the start-up lines.
    EXPECT_EQ(form.memoLog->toPlainText(),
              Shown(kStartupLog + kScanLog.substr(0, kScanLog.find("2 report"))));

    GetParam().press(form);
    QTest::qWait(50);
    EXPECT_TRUE(form.isVisible());
    EXPECT_NE(form.Settings(), nullptr);
    EXPECT_TRUE(form.ScanRunning());

    g_walkReleased = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }));
    EXPECT_FALSE(form.ScanRunning());
    EXPECT_EQ(form.memoLog->toPlainText(),
              Shown(kStartupLog + kScanLog.substr(0, kScanLog.find("2 report")) +
                    "stopped.\r\nReport file scan stopped.\r\n"));
    EXPECT_EQ(ReadFile(data_ / "a.rpt"), ReportBytes());
    EXPECT_EQ(ReadFile(data_ / "sub" / "b.rpt"), FakeReport());
    EXPECT_EQ(form.Settings(), nullptr);
    EXPECT_EQ(ReadFile(windows_ / "Vek.ini"), ini_);
}

INSTANTIATE_TEST_SUITE_P(By, CloseDuringScanTest,
                         ::testing::Values(Trigger{"ClickOnExit", ClickExit}, Trigger{"AltX", AltX},
                                           Trigger{"CloseBox", CloseBox}),
                         TriggerName);

TEST_F(HeldScanTest, ScanPressedDuringAScanDoesNothing) {
    TfrmMain form(SettingsOn(windows_));
    ShowAndActivate(form);
    StartHeldScan(form);

    ClickScan(form);
    AltS(form);
    QTest::qWait(50);
    EXPECT_TRUE(form.ScanRunning());

    g_walkReleased = true;
    WaitForScan(form);
    // Time for a scan that should not start.
    QTest::qWait(200);
    EXPECT_FALSE(form.ScanRunning());
    EXPECT_EQ(form.memoLog->toPlainText(), Shown(kStartupLog + kScanLog));
    ExpectScanDone();
}

TEST_F(WindowTest, WhileAnotherScanHoldsTheFolderTheLogSaysItWaitsAndTheWindowAnswers) {
    fs::create_directories(data_ / "Non-reports");
    auto other = std::make_unique<LockedFile>();
    AnsiString error;
    ASSERT_TRUE(other->Open(Output() + ".scan-lock", 0, nullptr, &error)) << error;
    TfrmMain form(SettingsOn(windows_));
    ShowAndActivate(form);
    ClickScan(form);
    const std::string waiting =
        "Verifying output folder exists...\r\nwaiting for another scan into " + Output() +
        " to finish\r\n";
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return form.memoLog->toPlainText() == Shown(kStartupLog + waiting);
    })) << form.memoLog->toPlainText().toStdString();
    // The window answers while the scan waits: Exit ends the wait at once
    // and closes the window, and nothing was moved.
    ClickExit(form);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }));
    EXPECT_FALSE(fs::exists(data_ / "Non-reports" / "b.rpt"));
    EXPECT_TRUE(form.memoLog->toPlainText().startsWith(Shown(kStartupLog + waiting)));
    other.reset();
}

// Holds the scan right after its first move, until released (ten seconds
// at most).
std::atomic<bool> g_moveReleased{true};
void HoldAfterAMove(const char*) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!g_moveReleased && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    g_moveReleased = true;
}

class CloseDuringMovesTest : public WindowTest, public ::testing::WithParamInterface<Trigger> {
  protected:
    void SetUp() override {
        g_moveReleased = false;
        SetMoveStepHookForTesting(HoldAfterAMove);
    }
    void TearDown() override {
        g_moveReleased = true;
        SetMoveStepHookForTesting(nullptr);
    }
};

TEST_P(CloseDuringMovesTest, ClosesAfterTheFileInHandWithEveryFileWholeInOnePlace) {
    for (const char* name : {"c.rpt", "d.rpt", "e.rpt"}) {
        WriteFile(data_ / name, std::string("not a report: ") + name);
    }
    const test_support::Snapshot before = test_support::TakeSnapshot({data_.string()});
    TfrmMain form(SettingsOn(windows_));
    ShowAndActivate(form);
    ClickScan(form);
    // The first move is done and held; its line waits for its ending.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form.memoLog->toPlainText().endsWith(QLatin1String("Moving file...")); }));
    EXPECT_TRUE(form.memoLog->toPlainText().startsWith(Shown(kStartupLog)));

    GetParam().press(form);
    QTest::qWait(50);
    EXPECT_TRUE(form.isVisible());
    g_moveReleased = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }));

    const QString log = form.memoLog->toPlainText();
    EXPECT_TRUE(log.endsWith(QLatin1String("Moving file...moved.\nReport file scan stopped.\n")))
        << log.toStdString();
    EXPECT_EQ(log.count(QLatin1String("Moving file...")), 1) << log.toStdString();
    EXPECT_FALSE(log.contains(QLatin1String("Report file scan complete.")));
    EXPECT_EQ(test_support::TakeSnapshot({(data_ / "Non-reports").string()}).size(), 1u);
    EXPECT_TRUE(test_support::Conserved(before, test_support::TakeSnapshot({data_.string()})));
}

INSTANTIATE_TEST_SUITE_P(By, CloseDuringMovesTest,
                         ::testing::Values(Trigger{"ClickOnExit", ClickExit}, Trigger{"AltX", AltX},
                                           Trigger{"CloseBox", CloseBox}),
                         TriggerName);

// Whether `text` (mnemonic marks removed) fits `box` in `widget`'s font.
::testing::AssertionResult CaptionFits(const QWidget* widget, QString text, QSize box) {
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

QString TextOf(const QWidget* w) {
    if (auto* label = qobject_cast<const QLabel*>(w)) return label->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(w)) return edit->text();
    if (auto* button = qobject_cast<const QPushButton*>(w)) return button->text();
    if (auto* memo = qobject_cast<const QPlainTextEdit*>(w)) return memo->toPlainText();
    return QString();
}

TEST_F(WindowTest, EveryControlHasTheDesignedProperties) {
    TfrmMain form([] { return std::unique_ptr<CQuorvelSettings>(); });
    ShowAndActivate(form);

    // Window.
    EXPECT_EQ(form.windowTitle(), QStringLiteral("ORSEK, Inc. - report file scanner"));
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
    EXPECT_EQ(
        form.lstFiles->itemDelegate()->sizeHint(QStyleOptionViewItem(), QModelIndex()).height(),
        13);
}

TEST_F(WindowTest, LogShowsEachLineEndAsOneLineBreak) {
    TfrmMain form([] { return std::unique_ptr<CQuorvelSettings>(); });
    form.Log().Append("one\r\ntwo");
    form.Log().Append(" and more\r\n");
    form.Log().Append("three\r\n");

    EXPECT_EQ(form.memoLog->toPlainText(),
              QStringLiteral("Creating INI object...FAILED\none\ntwo and more\nthree\n"));
    EXPECT_EQ(form.memoLog->document()->blockCount(), 5);
}

TEST_F(WindowTest, GlobalMainWindowIsClearedWithItsWindow) {
    {
        TfrmMain form([] { return std::unique_ptr<CQuorvelSettings>(); });
        frmMain = &form;
    }
    EXPECT_EQ(frmMain, nullptr);
}

}  // namespace
