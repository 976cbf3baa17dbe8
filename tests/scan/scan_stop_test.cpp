// A scan stopped on request: at once while it lists, after the moves in
// flight while it moves, abandoning a copy to another file system; and what it
// leaves is whole, in one place, with nothing for the next scan to settle.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fsutil/tree_walk.h"
#include "platform/path.h"
#include "platform/stop_token.h"
#include "platform/test_seams.h"
#include "scan/moves_in_flight.h"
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

void StopWhenRenamed(const char* step) {
    if (std::string(step) == "renamed") g_stop->Request();
}

// A stop during the moves: one thread ends after the file in hand; several
// end after the moves in flight, each moved completely and logged whole, and
// leave the rest untouched.
class ScanStopDuringMoves : public ScanStopTest, public ::testing::WithParamInterface<int> {};

TEST_P(ScanStopDuringMoves, EndsAfterTheMovesInFlight) {
    Files({"D/a.rpt", "D/b.rpt", "D/c.rpt", "D/s/d.rpt", "D/s/e.rpt", "D/s/f.rpt", "D/t/g.rpt",
           "D/t/h.rpt", "D/t/i.rpt", "D/r.rpt!"});
    const Snapshot before = All();
    SetMoveStepHookForTesting(StopWhenRenamed);
    const ScanOutcome outcome = Scan(Root("D/"), Root("out/"), Options(GetParam()));
    SetMoveStepHookForTesting(nullptr);
    EXPECT_TRUE(outcome.stopped);
    if (GetParam() == 1) {
        EXPECT_EQ(outcome.moved, 1);
    } else {
        EXPECT_GE(outcome.moved, 1);
        EXPECT_LE(outcome.moved, kMovesInFlight);
    }
    EXPECT_EQ(outcome.failed, 0);
    EXPECT_EQ(progress_.filesMoved, static_cast<std::uint64_t>(outcome.moved));
    // One whole line for each file moved, and none for any other.
    std::size_t lines = 0;
    for (auto at = sink_.log.find(kMoving); at != std::string::npos;
         at = sink_.log.find(kMoving, at + 1)) {
        EXPECT_EQ(sink_.log.substr(at + kMoving.size(), 8), "moved.\r\n") << sink_.log;
        ++lines;
    }
    EXPECT_EQ(lines, static_cast<std::size_t>(outcome.moved)) << sink_.log;
    EXPECT_TRUE(EndsWith(sink_.log, kMoving + "moved.\r\n" + kStoppedEnd)) << sink_.log;
    EXPECT_EQ(sink_.log.find("complete"), std::string::npos);
    EXPECT_EQ(TakeSnapshot({Root("out")}).size(), static_cast<std::size_t>(outcome.moved));
    EXPECT_TRUE(Conserved(before, All()));

    ExpectNothingToSettle(Root("D/"), Root("out/"));
    EXPECT_EQ(TakeSnapshot({Root("out")}).size(), 9u);
    EXPECT_TRUE(Conserved(before, All()));
}

INSTANTIATE_TEST_SUITE_P(Threads, ScanStopDuringMoves, ::testing::Values(1, 8),
                         [](const auto& info) { return std::to_string(info.param) + "Threads"; });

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
