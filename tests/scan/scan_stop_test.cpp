// A scan stopped on request: at once while it lists, after the file in hand
// while it moves, abandoning a copy to another file system; and what it
// leaves is whole, in one place, with nothing for the next scan to settle.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fsutil/tree_walk.h"
#include "platform/path.h"
#include "platform/stop_token.h"
#include "platform/test_seams.h"
#include "scan/scan.h"
#include "scan/scan_fixture.h"
#include "support/native_text.h"

namespace {

using test_support::Conserved;
using test_support::Native;
using test_support::OtherFileSystemFolder;
using test_support::ReadFile;
using test_support::Snapshot;
using test_support::TakeSnapshot;
using test_support::TempDir;
using test_support::WriteFile;

const std::string kMoving = " is NOT a report file. Moving file...";
const std::string kStoppedEnd = "Report file scan stopped.\r\n";

// The stop the hooks below request; set by the test that installs them.
StopToken* g_stop = nullptr;
void StopOnOpen(const AnsiString&) {
    g_stop->Request();
}
void StopWhenCreated(const char* step) {
    if (std::string(step) == "created") g_stop->Request();
}

class ScanStopTest : public ScanTest {
  protected:
    void SetUp() override { g_stop = &stop_; }
    void TearDown() override {
        SetWalkOpenHookForTesting(nullptr);
        SetMoveStepHookForTesting(nullptr);
        g_stop = nullptr;
    }
    ScanOptions Options(int jobs = kDefaultScanJobs) {
        ScanOptions options;
        options.stop = &stop_;
        options.progress = &progress_;
        options.jobs = jobs;
        options.note = [this](const AnsiString& line) { notes_.push_back(line); };
        return options;
    }
    // A scan without a stop into `output`: nothing of the stopped one is left
    // to settle, so it writes no note.
    void ExpectNothingToSettle(const std::string& source, const std::string& output) {
        notes_.clear();
        test_support::StringSink again;
        ScanOptions options;
        options.note = [this](const AnsiString& line) { notes_.push_back(line); };
        const ScanOutcome outcome = RunScan(source, output, again, options);
        EXPECT_FALSE(outcome.stopped);
        EXPECT_TRUE(notes_.empty()) << notes_.front();
        EXPECT_TRUE(EndsWith(again.log, "Report file scan complete.\r\n")) << again.log;
    }

    StopToken stop_;
    ScanProgress progress_;
    std::vector<AnsiString> notes_;
};

TEST_F(ScanStopTest, AStopBeforeTheListingEndsTheScanThereAndMovesNothing) {
    Files({"D/a.rpt", "D/s/b.rpt", "D/r.rpt!"});
    const Snapshot before = All();
    stop_.Request();
    const ScanOutcome outcome = Scan(Root("D/"), Root("out/"), Options());
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.moved, 0);
    EXPECT_EQ(sink_.log,
              "Verifying output folder exists...did not exist.\r\n"
              "Creating output folder...created.\r\n"
              "Loading report file list...stopped.\r\n" +
                  kStoppedEnd);
    EXPECT_EQ(All(), before);
}

TEST_F(ScanStopTest, AStopWhileListingOpensNoFurtherFolder) {
    Files({"D/s1/a.rpt", "D/s2/b.rpt", "D/s3/c.rpt", "D/s3/deeper/d.rpt"});
    const Snapshot before = All();
    SetWalkOpenHookForTesting(StopOnOpen);
    const ScanOutcome outcome = Scan(Root("D/"), Root("out/"), Options(1));
    EXPECT_TRUE(outcome.stopped);
    // The source folder and the one being opened when the stop came.
    EXPECT_EQ(progress_.foldersListed, 2u);
    EXPECT_TRUE(progress_.listing);
    EXPECT_TRUE(EndsWith(sink_.log, "Loading report file list...stopped.\r\n" + kStoppedEnd))
        << sink_.log;
    EXPECT_EQ(All(), before);
}

TEST_F(ScanStopTest, AStopDuringTheMovesEndsAfterTheFileInHand) {
    Files({"D/a.rpt", "D/b.rpt", "D/c.rpt", "D/s/d.rpt", "D/r.rpt!"});
    const Snapshot before = All();
    sink_.onAppend = [&](const std::string& text) {
        if (EndsWith(text, kMoving)) stop_.Request();
    };
    const ScanOutcome outcome = Scan(Root("D/"), Root("out/"), Options());
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.moved, 1);
    EXPECT_EQ(outcome.failed, 0);
    EXPECT_EQ(progress_.filesMoved, 1u);
    EXPECT_TRUE(EndsWith(sink_.log, kMoving + "moved.\r\n" + kStoppedEnd)) << sink_.log;
    EXPECT_EQ(sink_.log.find("complete"), std::string::npos);
    EXPECT_EQ(TakeSnapshot({Root("out")}).size(), 1u);
    EXPECT_TRUE(Conserved(before, All()));

    ExpectNothingToSettle(Root("D/"), Root("out/"));
    EXPECT_EQ(TakeSnapshot({Root("out")}).size(), 4u);
    EXPECT_TRUE(Conserved(before, All()));
}

TEST_F(ScanStopTest, ProgressCountsEveryFolderAndFile) {
    Files({"D/a.rpt", "D/s/b.rpt", "D/s/t/c.rpt!", "D/u/other.txt"});
    const ScanOutcome outcome = Scan(Root("D/"), Root("out/"), Options());
    EXPECT_FALSE(outcome.stopped);
    EXPECT_EQ(progress_.foldersListed, 4u);
    EXPECT_EQ(progress_.filesFound, 3u);
    EXPECT_EQ(progress_.filesChecked, 3u);
    EXPECT_EQ(progress_.filesMoved, 2u);
    EXPECT_FALSE(progress_.listing);
}

class ScanStopAcrossFileSystems : public ScanStopTest {
  protected:
    void SetUp() override {
        ScanStopTest::SetUp();
        const std::string elsewhere = OtherFileSystemFolder();
        if (elsewhere.empty()) GTEST_SKIP() << "no other file system";
        out_ = std::make_unique<TempDir>(elsewhere);
    }
    Snapshot Both() const { return TakeSnapshot({root_.path(), out_->path()}); }

    std::unique_ptr<TempDir> out_;
};

TEST_F(ScanStopAcrossFileSystems, AStopDuringACopyAbandonsAndRemovesIt) {
    const std::string big(1024 * 1024, 'b');
    WriteFile(Root("D/big.rpt"), big);
    const Snapshot before = Both();
    SetMoveStepHookForTesting(StopWhenCreated);
    const ScanOutcome outcome = Scan(Root("D/"), out_->path() + kPathSeparator, Options());
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.moved, 0);
    EXPECT_EQ(outcome.failed, 0);
    EXPECT_TRUE(outcome.errors.empty());
    EXPECT_TRUE(EndsWith(sink_.log, Native("/big.rpt") + kMoving + "stopped.\r\n" + kStoppedEnd))
        << sink_.log;
    EXPECT_EQ(ReadFile(Root("D/big.rpt")), big);
    // Only the journal: no copy, whole or partial.
    EXPECT_EQ(out_->Names(), std::vector<std::string>{".scan-lock"});
    EXPECT_TRUE(Conserved(before, Both()));

    SetMoveStepHookForTesting(nullptr);
    ExpectNothingToSettle(Root("D/"), out_->path() + kPathSeparator);
    EXPECT_EQ(ReadFile(out_->path() + kPathSeparator + "big.rpt"), big);
}

}  // namespace
