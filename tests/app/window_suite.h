// The window tests that both windows pass alike, written once over a small
// driver per toolkit: start-up from the product INI, the focus rule, a scan
// started by the mouse and by the keyboard, the log box's selection rule,
// closing, closing during a scan and during its moves, Scan pressed during a
// scan, and waiting for another scan into the same folder. Each toolkit's
// main_form_test.cpp defines its driver and instantiates the suite with it
// (INSTANTIATE_TYPED_TEST_SUITE_P); what only one toolkit has stays in that
// file.
//
// A driver is a ::testing::Test that holds the product of the tests (an INI in
// a stand-in Windows folder naming <tmp>/Product as its data folder, a genuine
// report Data/a.rpt and an impostor Data/sub/b.rpt) and works one real window
// of its toolkit:
//
//   using Form                      the window class
//   Source(), Output(), RootText()  the folder texts of the product
//   IniText(), IniOnDisk(), WriteIni(dataDir), RemoveIni(), FromIni()
//   ScanLog(), ExpectScanDone(), ExpectNothingMoved(),
//   ExpectReportAndImpostorStayed(), Exists(path)
//   AddImpostor(name), TakeDataSnapshot(), Conserved(before), FilesInOutput()
//   ShowAndActivate(form), ShowDuringLongScan(form), WaitForScan(form),
//   WaitUntil(form, done), Idle(form, ms), IsOpen(form), WaitUntilClosed(form)
//   Log(form)                       the log box's text, lines ending "\r\n"
//   LogAfterClose(form)             the same once closed, where the toolkit
//                                   keeps it (nullopt where the window is gone)
//   LogCaret(form), Units(logText)  the log's selection in the toolkit's units
//   SourceBox(form), OutputBox(form), TypeFolders(form, source, output),
//   ClearOutputBox(form), EmptyOutputBoxByKeyboard(form),
//   SelectSecondLogLineAndTypeOverIt(form), LogSelection(form),
//   Focused(form), ExpectEnded(form), ExpectLogPainted(form)
//   static ClickScan, AltS, ClickExit, AltX, CloseBox: void(Form&)
//   static constexpr const char* kSeparator
//
// Each toolkit instantiates it inside namespace window_suite, so that its
// tests are named Window.TEST<DRIVER>:
//   INSTANTIATE_TYPED_TEST_SUITE_P(Window, WindowSuite, QtWindowDriver);
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/app_test_support.h"
#include "fsutil/folder_helpers.h"
#include "platform/locked_file.h"
#include "platform/test_seams.h"
#include "scan/moves_in_flight.h"
#include "settings/quorvel_settings.h"

namespace window_suite {

using app_test::kStartupLog;
using app_test::NoSettings;

// The controls a driver names as the one with the keyboard focus.
enum class Control { kSourceBox, kOutputBox, kLog, kScan, kExit, kOther };

// The log box's selection: `start` == `end` when nothing is selected.
struct Caret {
    std::size_t start = 0;
    std::size_t end = 0;
};

// Holds a step of the scan until released, or for ten seconds at most, so
// that a window that waits for the scan fails its test instead of hanging.
inline std::atomic<bool> g_released{true};
inline void HoldUntilReleased() {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!g_released && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// While it lives, the scan's walk is held just before it opens a subfolder:
// a scan that takes as long as the test needs.
class HeldWalk {
  public:
    HeldWalk() {
        g_released = false;
        SetWalkOpenHookForTesting([](const AnsiString&) { HoldUntilReleased(); });
    }
    ~HeldWalk() {
        g_released = true;
        SetWalkOpenHookForTesting(nullptr);
    }
    void Release() { g_released = true; }
};

// Moves held so far by HeldAfterAMove.
inline std::atomic<int> g_movesHeld{0};

// While it lives, the scan is held right after its first moves: every move
// in flight waits after its first step.
class HeldAfterAMove {
  public:
    HeldAfterAMove() {
        g_released = false;
        g_movesHeld = 0;
        SetMoveStepHookForTesting([](const char*) {
            ++g_movesHeld;
            HoldUntilReleased();
        });
    }
    ~HeldAfterAMove() {
        g_released = true;
        SetMoveStepHookForTesting(nullptr);
    }
    void Release() { g_released = true; }
};

template <class Driver>
class WindowSuite : public Driver {
  protected:
    using Form = typename Driver::Form;
    using Trigger = void (*)(Form&);

    void StartsUpFromADataDir(const std::string& tail) {
        this->WriteIni(this->RootText() + tail);
        Form form(this->FromIni());

        EXPECT_EQ(this->Log(form), kStartupLog);
        EXPECT_EQ(this->SourceBox(form), this->Source());
        EXPECT_EQ(this->OutputBox(form), this->Output());
        ASSERT_NE(form.Settings(), nullptr);
        EXPECT_EQ(form.Settings()->Directories->DataDir, this->RootText() + tail);
        EXPECT_FALSE(this->Exists(this->Output()));  // nothing is made before a scan
    }

    void ScansWhenPressed(Trigger press) {
        Form form(this->FromIni());
        ASSERT_TRUE(this->ShowAndActivate(form));

        press(form);
        ASSERT_TRUE(this->WaitUntil(form, [&] { return this->Log(form) != kStartupLog; }));
        ASSERT_TRUE(this->WaitForScan(form));

        this->ExpectScanDone();
        EXPECT_EQ(this->Log(form), kStartupLog + this->ScanLog());
        // The caret stays behind the last text, with nothing selected.
        const Caret caret = this->LogCaret(form);
        EXPECT_EQ(caret.start, this->Units(this->Log(form)));
        EXPECT_EQ(caret.end, caret.start);
        EXPECT_TRUE(this->IsOpen(form));
    }

    void ClosesWhenPressed(Trigger press) {
        Form form(this->FromIni());
        ASSERT_TRUE(this->ShowAndActivate(form));
        Driver::ClickScan(form);
        // A close during the scan would stop it (ClosesDuringAScanWhenPressed).
        ASSERT_TRUE(this->WaitForScan(form));
        ASSERT_NE(form.Settings(), nullptr);

        press(form);
        ASSERT_TRUE(this->WaitUntilClosed(form));

        EXPECT_FALSE(this->IsOpen(form));
        this->ExpectEnded(form);
        EXPECT_EQ(form.Settings(), nullptr);
        EXPECT_EQ(this->IniOnDisk(), this->IniText());
        this->ExpectScanDone();
    }

    // A stop takes effect once the listing in hand returns: nothing is moved,
    // and the window closes.
    void ClosesDuringAScanWhenPressed(Trigger press) {
        HeldWalk held;
        Form form(this->FromIni());
        ASSERT_TRUE(this->ShowAndActivate(form));
        Driver::ClickScan(form);
        // The scan's texts so far, after the start-up lines.
        const std::string soFar =
            kStartupLog + this->ScanLog().substr(0, this->ScanLog().find("2 report"));
        ASSERT_TRUE(this->WaitUntil(form, [&] { return this->Log(form) == soFar; }))
            << this->Log(form);
        EXPECT_TRUE(form.ScanRunning());

        press(form);
        this->Idle(form, std::chrono::milliseconds(100));
        EXPECT_TRUE(this->IsOpen(form));
        EXPECT_NE(form.Settings(), nullptr);
        EXPECT_TRUE(form.ScanRunning());

        held.Release();
        ASSERT_TRUE(this->WaitUntilClosed(form));
        EXPECT_FALSE(form.ScanRunning());
        this->ExpectEnded(form);
        if (const auto log = this->LogAfterClose(form)) {
            EXPECT_EQ(*log, soFar + "stopped.\r\nReport file scan stopped.\r\n");
        }
        this->ExpectReportAndImpostorStayed();
        EXPECT_EQ(form.Settings(), nullptr);
        EXPECT_EQ(this->IniOnDisk(), this->IniText());
    }

    // The moves in flight end completely, the rest stays, and the window
    // closes; meanwhile the window shows the log so far.
    void ClosesDuringTheMovesWhenPressed(Trigger press) {
        for (const char* name : {"c.rpt", "d.rpt", "e.rpt", "f.rpt", "g.rpt", "h.rpt", "i.rpt"}) {
            this->AddImpostor(name);
        }
        const auto before = this->TakeDataSnapshot();
        HeldAfterAMove held;
        Form form(this->FromIni());
        ASSERT_TRUE(this->ShowDuringLongScan(form));
        Driver::ClickScan(form);
        // A move is done and held; no line of a move is written yet.
        ASSERT_TRUE(this->WaitUntil(form, [&] {
            return g_movesHeld > 0 && this->Log(form).ends_with("Scanning report files...\r\n");
        }));
        EXPECT_TRUE(this->Log(form).starts_with(kStartupLog));
        this->ExpectLogPainted(form);

        press(form);
        this->Idle(form, std::chrono::milliseconds(100));
        EXPECT_TRUE(this->IsOpen(form));
        const std::string logAtTheStop = this->Log(form);
        held.Release();
        ASSERT_TRUE(this->WaitUntilClosed(form));

        EXPECT_TRUE(logAtTheStop.ends_with("Scanning report files...\r\n")) << logAtTheStop;
        const std::size_t moved = this->FilesInOutput();
        EXPECT_GE(moved, 1u);
        EXPECT_LE(moved, static_cast<std::size_t>(kMovesInFlight));
        if (const auto log = this->LogAfterClose(form)) {
            EXPECT_TRUE(log->ends_with("Moving file...moved.\r\nReport file scan stopped.\r\n"))
                << *log;
            std::size_t moving = 0;
            for (auto at = log->find("Moving file..."); at != std::string::npos;
                 at = log->find("Moving file...", at + 1)) {
                EXPECT_EQ(log->substr(at, 22), "Moving file...moved.\r\n") << *log;
                ++moving;
            }
            EXPECT_EQ(moving, moved) << *log;
            EXPECT_EQ(log->find("Report file scan complete."), std::string::npos) << *log;
        }
        EXPECT_TRUE(this->Conserved(before));
    }
};

TYPED_TEST_SUITE_P(WindowSuite);

TYPED_TEST_P(WindowSuite, StartupFillsTheLogAndBothBoxesFromADataDirWithoutTrailingSeparator) {
    this->StartsUpFromADataDir("");
}

TYPED_TEST_P(WindowSuite, StartupFillsTheLogAndBothBoxesFromADataDirWithTrailingSeparator) {
    this->StartsUpFromADataDir(TypeParam::kSeparator);
}

TYPED_TEST_P(WindowSuite, WithoutSettingsObjectTheBoxesStayEmptyAndTypedFoldersScan) {
    typename TypeParam::Form form(NoSettings());
    ASSERT_TRUE(this->ShowAndActivate(form));

    EXPECT_EQ(form.Settings(), nullptr);
    EXPECT_EQ(this->Log(form), "Creating INI object...FAILED\r\n");
    EXPECT_EQ(this->SourceBox(form), "");
    EXPECT_EQ(this->OutputBox(form), "");
    EXPECT_EQ(this->Focused(form), Control::kSourceBox);

    this->TypeFolders(form, this->Source(), this->Output());
    TypeParam::ClickScan(form);
    ASSERT_TRUE(this->WaitForScan(form));

    this->ExpectScanDone();
    EXPECT_EQ(this->Log(form), "Creating INI object...FAILED\r\n" + this->ScanLog());

    TypeParam::ClickExit(form);
    ASSERT_TRUE(this->WaitUntilClosed(form));
    EXPECT_FALSE(this->IsOpen(form));
}

TYPED_TEST_P(WindowSuite, WithoutIniTheLogSaysWhyTheBoxesAreEmpty) {
    this->RemoveIni();
    typename TypeParam::Form form(this->FromIni());

    ASSERT_NE(form.Settings(), nullptr);
    EXPECT_EQ(this->Log(form),
              "Creating INI object...complete.\r\n"
              "Loading source folder...no data folder is set.\r\n"
              "The specified INI file DOES NOT exist.\r\n");
    EXPECT_EQ(this->SourceBox(form), "");
    EXPECT_EQ(this->OutputBox(form), "");
}

TYPED_TEST_P(WindowSuite, FocusAfterShowingFollowsTheBoxes) {
    const struct {
        const char* name;
        bool withSettings;
        bool clearOutputBeforeShowing;
        Control expected;
    } cases[] = {
        {"both boxes filled", true, false, Control::kScan},
        {"output box emptied", true, true, Control::kOutputBox},
        {"no settings object", false, false, Control::kSourceBox},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        typename TypeParam::Form form(c.withSettings ? this->FromIni() : NoSettings());
        if (c.clearOutputBeforeShowing) this->ClearOutputBox(form);
        ASSERT_TRUE(this->ShowAndActivate(form));
        EXPECT_EQ(this->Focused(form), c.expected);
    }
}

TYPED_TEST_P(WindowSuite, ClickOnScanMovesTheImpostorAndAppendsTheScanLog) {
    this->ScansWhenPressed(TypeParam::ClickScan);
}

TYPED_TEST_P(WindowSuite, AltSMovesTheImpostorAndAppendsTheScanLog) {
    this->ScansWhenPressed(TypeParam::AltS);
}

TYPED_TEST_P(WindowSuite, ScanReplacesTheLogSelectionAndTypingChangesNothing) {
    typename TypeParam::Form form(this->FromIni());
    ASSERT_TRUE(this->ShowAndActivate(form));

    // The second line selected with the keyboard, as a user would, and typed
    // over: the log keeps its text.
    ASSERT_TRUE(this->SelectSecondLogLineAndTypeOverIt(form));
    EXPECT_EQ(this->LogSelection(form), "Loading source folder...done.\r\n");
    ASSERT_EQ(this->Log(form), kStartupLog);

    TypeParam::ClickScan(form);
    ASSERT_TRUE(this->WaitForScan(form));

    this->ExpectScanDone();
    const std::string head = "Creating INI object...complete.\r\n" + this->ScanLog();
    EXPECT_EQ(this->Log(form), head + "Creating \"move\" folder...done.\r\n");
    const Caret caret = this->LogCaret(form);
    EXPECT_EQ(caret.start, caret.end);
    EXPECT_EQ(caret.start, this->Units(head));
}

TYPED_TEST_P(WindowSuite, EmptiedOutputBoxLogsOnlyTheFailedOutputStepAndWhy) {
    typename TypeParam::Form form(this->FromIni());
    ASSERT_TRUE(this->ShowAndActivate(form));
    ASSERT_TRUE(this->EmptyOutputBoxByKeyboard(form));
    ASSERT_EQ(this->OutputBox(form), "");

    TypeParam::ClickScan(form);
    ASSERT_TRUE(this->WaitForScan(form));

    EXPECT_EQ(this->Log(form), kStartupLog +
                                   "Verifying output folder exists...did not exist.\r\n"
                                   "Creating output folder...FAILED. Exiting scan.\r\n"
                                   "mkdir(): the folder text is empty\r\n");
    this->ExpectNothingMoved();
}

TYPED_TEST_P(WindowSuite, ClickOnExitDestroysTheSettingsAndLeavesTheIniAsItWas) {
    this->ClosesWhenPressed(TypeParam::ClickExit);
}

TYPED_TEST_P(WindowSuite, AltXDestroysTheSettingsAndLeavesTheIniAsItWas) {
    this->ClosesWhenPressed(TypeParam::AltX);
}

TYPED_TEST_P(WindowSuite, CloseBoxDestroysTheSettingsAndLeavesTheIniAsItWas) {
    this->ClosesWhenPressed(TypeParam::CloseBox);
}

TYPED_TEST_P(WindowSuite, ClickOnExitDuringAScanStopsTheListingAndClosesTheWindow) {
    this->ClosesDuringAScanWhenPressed(TypeParam::ClickExit);
}

TYPED_TEST_P(WindowSuite, CloseBoxDuringAScanStopsTheListingAndClosesTheWindow) {
    this->ClosesDuringAScanWhenPressed(TypeParam::CloseBox);
}

TYPED_TEST_P(WindowSuite, ClickOnExitDuringTheMovesClosesAfterTheMovesInFlight) {
    this->ClosesDuringTheMovesWhenPressed(TypeParam::ClickExit);
}

TYPED_TEST_P(WindowSuite, CloseBoxDuringTheMovesClosesAfterTheMovesInFlight) {
    this->ClosesDuringTheMovesWhenPressed(TypeParam::CloseBox);
}

TYPED_TEST_P(WindowSuite, ScanPressedDuringAScanDoesNothing) {
    HeldWalk held;
    typename TypeParam::Form form(this->FromIni());
    ASSERT_TRUE(this->ShowAndActivate(form));
    TypeParam::ClickScan(form);
    ASSERT_TRUE(this->WaitUntil(
        form, [&] { return this->Log(form).ends_with("Loading report file list..."); }));
    EXPECT_TRUE(form.ScanRunning());

    TypeParam::ClickScan(form);
    TypeParam::AltS(form);
    this->Idle(form, std::chrono::milliseconds(50));
    EXPECT_TRUE(form.ScanRunning());

    held.Release();
    ASSERT_TRUE(this->WaitForScan(form));
    // Time for a scan that should not start.
    this->Idle(form, std::chrono::milliseconds(200));
    EXPECT_FALSE(form.ScanRunning());
    EXPECT_EQ(this->Log(form), kStartupLog + this->ScanLog());
    this->ExpectScanDone();
}

TYPED_TEST_P(WindowSuite, WhileAnotherScanHoldsTheFolderTheLogSaysItWaitsAndTheWindowAnswers) {
    ASSERT_EQ(CreateFolderPath(this->Output()), 1);
    auto other = std::make_unique<LockedFile>();
    AnsiString error;
    ASSERT_TRUE(other->Open(this->Output() + ".scan-lock", 0, nullptr, &error)) << error;
    typename TypeParam::Form form(this->FromIni());
    ASSERT_TRUE(this->ShowAndActivate(form));
    TypeParam::ClickScan(form);
    const std::string waiting = kStartupLog +
                                "Verifying output folder exists...\r\nwaiting for another scan "
                                "into " +
                                this->Output() + " to finish\r\n";
    ASSERT_TRUE(this->WaitUntil(form, [&] { return this->Log(form) == waiting; }))
        << this->Log(form);
    // The window answers while the scan waits: Exit ends the wait at once
    // and closes the window, and nothing was moved.
    TypeParam::ClickExit(form);
    ASSERT_TRUE(this->WaitUntilClosed(form));
    EXPECT_FALSE(this->Exists(this->Output() + "b.rpt"));
    if (const auto log = this->LogAfterClose(form)) {
        EXPECT_TRUE(log->starts_with(waiting)) << *log;
    }
    other.reset();
}

TYPED_TEST_P(WindowSuite, GlobalMainWindowIsClearedWithItsWindow) {
    {
        typename TypeParam::Form form(NoSettings());
        frmMain = &form;
    }
    EXPECT_EQ(frmMain, nullptr);
}

REGISTER_TYPED_TEST_SUITE_P(
    WindowSuite, StartupFillsTheLogAndBothBoxesFromADataDirWithoutTrailingSeparator,
    StartupFillsTheLogAndBothBoxesFromADataDirWithTrailingSeparator,
    WithoutSettingsObjectTheBoxesStayEmptyAndTypedFoldersScan,
    WithoutIniTheLogSaysWhyTheBoxesAreEmpty, FocusAfterShowingFollowsTheBoxes,
    ClickOnScanMovesTheImpostorAndAppendsTheScanLog, AltSMovesTheImpostorAndAppendsTheScanLog,
    ScanReplacesTheLogSelectionAndTypingChangesNothing,
    EmptiedOutputBoxLogsOnlyTheFailedOutputStepAndWhy,
    ClickOnExitDestroysTheSettingsAndLeavesTheIniAsItWas,
    AltXDestroysTheSettingsAndLeavesTheIniAsItWas,
    CloseBoxDestroysTheSettingsAndLeavesTheIniAsItWas,
    ClickOnExitDuringAScanStopsTheListingAndClosesTheWindow,
    CloseBoxDuringAScanStopsTheListingAndClosesTheWindow,
    ClickOnExitDuringTheMovesClosesAfterTheMovesInFlight,
    CloseBoxDuringTheMovesClosesAfterTheMovesInFlight, ScanPressedDuringAScanDoesNothing,
    WhileAnotherScanHoldsTheFolderTheLogSaysItWaitsAndTheWindowAnswers,
    GlobalMainWindowIsClearedWithItsWindow);

}  // namespace window_suite
