#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/file_services.h"
#include "platform/test_seams.h"
#include "scan/quarantine.h"
#include "scan/quarantine_fixture.h"
#include "scan/undo.h"
#include "support/file_snapshot.h"
#include "support/journal_files.h"
#include "support/temp_dir.h"
#include "support/without_access_override.h"

namespace {

using test_support::Conserved;
using test_support::Exists;
using test_support::ReadFile;
using test_support::Snapshot;
using test_support::TakeSnapshot;
using test_support::TempDir;
using test_support::WriteFile;

bool ShmIsAnotherFileSystem() {
    struct stat tmp, shm;
    return ::stat("/dev/shm", &shm) == 0 && ::stat("/tmp", &tmp) == 0 && tmp.st_dev != shm.st_dev;
}

// Runs `body` in a child process and answers how it ended (a wait status).
int InChild(const std::function<void()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// The step at which the child kills itself, as a crash would end it.
const char* g_killAt = nullptr;
void KillAtStep(const char* step) {
    if (g_killAt && std::strcmp(step, g_killAt) == 0) ::raise(SIGKILL);
}

// Test folders below /tmp (a disk here), or below /dev/shm (a tmpfs).
struct PosixFolders {
    using TempDir = test_support::TempDir;
    using Snapshot = test_support::Snapshot;
    static Snapshot Take(const std::vector<std::string>& roots) { return TakeSnapshot(roots); }
    static std::unique_ptr<TempDir> Make(bool other) {
        return std::make_unique<TempDir>(other ? "/dev/shm" : "/tmp");
    }
    static bool HasOther() { return ShmIsAnotherFileSystem(); }
    static constexpr const char* kNoOther = "/dev/shm is no other file system";
    static constexpr const char* kNames[] = {"Within", "DiskToTmpfs", "TmpfsToDisk"};
};

class QuarantineTest : public QuarantineFixture<PosixFolders> {
  protected:
    void SetUp() override {
        g_killAt = nullptr;
        QuarantineFixture::SetUp();
    }
};

TEST_P(QuarantineTest, TakenNamesGetTheNextNumberAndNothingIsReplaced) {
    WriteFile(To("x.rpt"), "was there");
    WriteFile(To("x (3).rpt"), "was there too");
    for (int i = 1; i <= 4; ++i)
        WriteFile(From("d" + std::to_string(i) + "/x.rpt"), "x" + std::to_string(i));
    Snapshot before = Both();
    Quarantine q;
    ASSERT_TRUE(OpenQuarantine(q));
    EXPECT_EQ(MoveOne(q, From("d1/x.rpt")), To("x (2).rpt"));
    EXPECT_EQ(MoveOne(q, From("d2/x.rpt")), To("x (4).rpt"));
    EXPECT_EQ(MoveOne(q, From("d3/x.rpt")), To("x (5).rpt"));
    // Another program takes the next number in between: it is passed over.
    WriteFile(To("x (6).rpt"), "arrived meanwhile");
    EXPECT_EQ(MoveOne(q, From("d4/x.rpt")), To("x (7).rpt"));
    EXPECT_EQ(ReadFile(To("x (6).rpt")), "arrived meanwhile");
    before[To("x (6).rpt")] = "arrived meanwhile";
    EXPECT_TRUE(Conserved(before, Both()));
    EXPECT_EQ(Leftovers(), "");
}

TEST_P(QuarantineTest, AFileAlreadyInTheFolderStaysWhereItIs) {
    WriteFile(To("x.rpt"), "here");
    Quarantine q;
    ASSERT_TRUE(OpenQuarantine(q));
    Quarantine::Moved moved;
    AnsiString error;
    ASSERT_TRUE(q.Move(To("x.rpt"), &moved, &error)) << error;
    EXPECT_TRUE(moved.alreadyThere);
    EXPECT_EQ(ReadFile(To("x.rpt")), "here");
    EXPECT_FALSE(Exists(To("x (2).rpt")));
}

TEST_P(QuarantineTest, AFailedMoveNamesThePathAndKeepsTheFile) {
    Quarantine q;
    ASSERT_TRUE(OpenQuarantine(q));
    Quarantine::Moved moved;
    AnsiString error;
    EXPECT_FALSE(q.Move(From("gone.rpt"), &moved, &error));
    EXPECT_NE(error.find("(" + From("gone.rpt") + "): No such file or directory"),
              std::string::npos)
        << error;
}

// A crash at each step of a move, then the next Open: the file is whole in
// exactly one place, nothing is left over, and one note says what happened.
struct CrashCase {
    const char* step;
    bool acrossOnly;
    bool endsMoved;  // the file ends in the output folder, else at its source
    const char* note;
    bool noLease = false;  // the original is held, not deleted
};

class CrashDuringMove : public QuarantineTest {};

TEST_P(CrashDuringMove, TheNextOpenSettlesEveryStep) {
    const CrashCase cases[] = {
        {"renamed", false, true, "had finished"},
        {"created", true, false, "removed the incomplete copy"},
        {"copied", true, false, "removed the incomplete copy"},
        {"claimed", true, true, "finished the interrupted move"},
        {"source-deleted", true, true, "had finished"},
        {"claimed", true, true, "finished the interrupted move", true},
        {"held", true, true, "did not change and is removed", true},
    };
    const bool across = GetParam() != Layout::kWithin;
    for (const CrashCase& c : cases) {
        if (c.acrossOnly != across) continue;
        SCOPED_TRACE(c.step);
        g_notes.clear();
        const std::string content(100000, c.step[0]);
        WriteFile(From("x.rpt"), content);
        const int status = InChild([&] {
            g_killAt = c.step;
            SetMoveStepHookForTesting(KillAtStep);
            SetLeaseOffForTesting(c.noLease);
            Quarantine q;
            AnsiString error;
            Quarantine::Moved moved;
            q.SetTree(from_->path() + "/");
            if (q.Open(to_->path(), nullptr, &error)) q.Move(From("x.rpt"), &moved, &error);
        });
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "no crash at the step";

        {
            Quarantine q;
            ASSERT_TRUE(OpenQuarantine(q));
        }
        ASSERT_EQ(g_notes.size(), 1u);
        EXPECT_NE(g_notes[0].find(c.note), std::string::npos) << g_notes[0];
        EXPECT_EQ(Leftovers(), "");
        const std::string kept = c.endsMoved ? To("x.rpt") : From("x.rpt");
        const std::string gone = c.endsMoved ? From("x.rpt") : To("x.rpt");
        EXPECT_EQ(ReadFile(kept), content);
        EXPECT_FALSE(Exists(gone));
        // A second Open has nothing more to settle.
        g_notes.clear();
        Quarantine again;
        ASSERT_TRUE(OpenQuarantine(again));
        EXPECT_TRUE(g_notes.empty());
        std::filesystem::remove(kept);
    }
}

TEST_P(QuarantineTest, AFileStillBeingWrittenIsNeverCutShort) {
    if (GetParam() == Layout::kWithin) GTEST_SKIP() << "a rename keeps the writer's file whole";
    WriteFile(From("new.rpt"), std::string(60000, 'w'));
    // A writer holds the file open and goes on appending after the move.
    const int writer = ::open(From("new.rpt").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(writer, 0);
    Quarantine q;
    ASSERT_TRUE(OpenQuarantine(q));
    Quarantine::Moved moved;
    AnsiString error;
    const bool ok = q.Move(From("new.rpt"), &moved, &error);
    const std::string more(240000, 'v');
    ASSERT_EQ(::write(writer, more.data(), more.size()), static_cast<ssize_t>(more.size()));
    ::close(writer);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error,
              "copy(" + From("new.rpt") + "): another program has the file open for writing");
    EXPECT_EQ(ReadFile(From("new.rpt")).size(), 300000u);
    EXPECT_EQ(Leftovers(), "");
    EXPECT_FALSE(Exists(To("new.rpt")));
}

TEST_P(QuarantineTest, UndoPutsTheLastScansFilesBackAndOnlyOnce) {
    WriteFile(To("x.rpt"), "was there before");
    WriteFile(From("a/x.rpt"), "a");
    WriteFile(From("b/c/x.rpt"), "bc");
    WriteFile(From("y.rpt"), "y");
    WriteFile(From("changed.rpt"), "changed");
    WriteFile(From("back.rpt"), "back");
    {
        Quarantine q;
        ASSERT_TRUE(OpenQuarantine(q));
        for (const char* name : {"a/x.rpt", "b/c/x.rpt", "y.rpt", "changed.rpt", "back.rpt"}) {
            MoveOne(q, From(name));
        }
    }
    std::filesystem::remove_all(From("b"));           // the folder is made again
    WriteFile(To("changed.rpt"), "changed later");    // not restored: changed since
    WriteFile(From("back.rpt"), "a new file there");  // not restored: the place is taken

    std::vector<AnsiString> lines;
    const auto report = [&](const AnsiString& line) { lines.push_back(line); };
    const Snapshot beforeDryRun = Both();
    UndoOutcome dry = UndoLastScan(to_->path(), true, report, Collect);
    EXPECT_EQ(dry.restored, 3);
    EXPECT_EQ(dry.left, 2);
    EXPECT_EQ(Both(), beforeDryRun);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], From("a/x.rpt") + ": would be restored from " + To("x (2).rpt"));

    lines.clear();
    UndoOutcome undo = UndoLastScan(to_->path(), false, report, Collect);
    EXPECT_EQ(undo.restored, 3) << undo.error;
    EXPECT_EQ(undo.left, 2);
    EXPECT_EQ(ReadFile(From("a/x.rpt")), "a");
    EXPECT_EQ(ReadFile(From("b/c/x.rpt")), "bc");
    EXPECT_EQ(ReadFile(From("y.rpt")), "y");
    EXPECT_EQ(ReadFile(From("back.rpt")), "a new file there");
    EXPECT_EQ(ReadFile(To("back.rpt")), "back");
    EXPECT_EQ(ReadFile(To("changed.rpt")), "changed later");
    EXPECT_EQ(ReadFile(To("x.rpt")), "was there before");
    EXPECT_FALSE(Exists(To("x (2).rpt")));
    EXPECT_EQ(Leftovers(), "");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], From("b/c/x.rpt") + ": restored from " + To("x (3).rpt"));
    EXPECT_EQ(lines[3],
              To("changed.rpt") + " changed since it was moved; it stays in the output folder");
    EXPECT_EQ(lines[4], "a file stands at " + From("back.rpt") + " again; " + To("back.rpt") +
                            " stays in the output folder");

    // Again: the restored files are not touched; the two left are still left.
    lines.clear();
    const Snapshot afterUndo = Both();
    undo = UndoLastScan(to_->path(), false, report, Collect);
    EXPECT_EQ(undo.restored, 0);
    EXPECT_EQ(Both(), afterUndo);
}

// Only a scan's first move starts a new record: a scan that moves nothing
// (its file is met in the output folder) leaves the last one to undo.
TEST_P(QuarantineTest, AScanThatMovesNothingKeepsTheLastScansMovesToUndo) {
    WriteFile(From("x.rpt"), "moved by the first scan");
    {
        Quarantine q;
        ASSERT_TRUE(OpenQuarantine(q));
        MoveOne(q, From("x.rpt"));
    }
    {
        Quarantine q;
        ASSERT_TRUE(OpenQuarantine(q));
        Quarantine::Moved moved;
        AnsiString error;
        ASSERT_TRUE(q.Move(To("x.rpt"), &moved, &error)) << error;
        EXPECT_TRUE(moved.alreadyThere);
    }
    const UndoOutcome undo = UndoLastScan(
        to_->path(), false, [](const AnsiString&) {}, Collect);
    EXPECT_EQ(undo.restored, 1) << undo.error;
    EXPECT_EQ(ReadFile(From("x.rpt")), "moved by the first scan");
    EXPECT_EQ(Leftovers(), "");
}

TEST_P(QuarantineTest, UndoAfterACrashSettlesFirst) {
    const bool across = GetParam() != Layout::kWithin;
    WriteFile(From("s/x.rpt"), "crashed while moving");
    InChild([&] {
        g_killAt = across ? "claimed" : "renamed";
        SetMoveStepHookForTesting(KillAtStep);
        Quarantine q;
        AnsiString error;
        Quarantine::Moved moved;
        q.SetTree(from_->path() + "/");
        if (q.Open(to_->path(), nullptr, &error)) q.Move(From("s/x.rpt"), &moved, &error);
    });
    std::vector<AnsiString> lines;
    const UndoOutcome undo = UndoLastScan(
        to_->path(), false, [&](const AnsiString& l) { lines.push_back(l); }, Collect);
    EXPECT_EQ(undo.restored, 1) << undo.error;
    EXPECT_EQ(g_notes.size(), 1u);
    EXPECT_EQ(ReadFile(From("s/x.rpt")), "crashed while moving");
    EXPECT_TRUE(TakeSnapshot({to_->path()}).empty());
}

class CrashDuringUndo : public QuarantineTest {};

// A crash at each step of an undo's move back, then the next scan and the
// next undo: the file is whole in exactly one place at every moment after,
// nothing is left over in either folder, and the undo ends with the file
// back at its place.
TEST_P(CrashDuringUndo, TheNextScanSettlesEveryStepAndTheNextUndoFinishes) {
    const CrashCase cases[] = {
        {"renamed", false, false, "had finished"},
        {"created", true, true, "removed the incomplete copy"},
        {"copied", true, true, "removed the incomplete copy"},
        {"claimed", true, false, "finished the interrupted undo"},
        {"source-deleted", true, false, "had finished"},
    };
    const bool across = GetParam() != Layout::kWithin;
    for (const CrashCase& c : cases) {
        if (c.acrossOnly != across) continue;
        SCOPED_TRACE(c.step);
        const std::string content(100000, c.step[0]);
        WriteFile(From("s/x.rpt"), content);
        {
            Quarantine q;
            ASSERT_TRUE(OpenQuarantine(q));
            MoveOne(q, From("s/x.rpt"));
        }
        const int status = InChild([&] {
            g_killAt = c.step;
            SetMoveStepHookForTesting(KillAtStep);
            UndoLastScan(
                to_->path(), false, [](const AnsiString&) {}, nullptr);
        });
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "no crash at the step";

        g_notes.clear();
        {
            Quarantine q;
            ASSERT_TRUE(OpenQuarantine(q));
        }
        ASSERT_EQ(g_notes.size(), 1u);
        EXPECT_NE(g_notes[0].find(c.note), std::string::npos) << g_notes[0];
        EXPECT_EQ(Leftovers(), "");
        // endsMoved: still in the output folder, else back at its place.
        const std::string kept = c.endsMoved ? To("x.rpt") : From("s/x.rpt");
        const std::string gone = c.endsMoved ? From("s/x.rpt") : To("x.rpt");
        EXPECT_EQ(ReadFile(kept), content);
        EXPECT_FALSE(Exists(gone));

        g_notes.clear();
        const UndoOutcome undo = UndoLastScan(
            to_->path(), false, [](const AnsiString&) {}, Collect);
        EXPECT_EQ(undo.restored, c.endsMoved ? 1 : 0) << undo.error;
        EXPECT_EQ(undo.left, 0);
        EXPECT_TRUE(g_notes.empty());
        EXPECT_EQ(ReadFile(From("s/x.rpt")), content);
        EXPECT_FALSE(Exists(To("x.rpt")));
        EXPECT_EQ(Leftovers(), "");
        std::filesystem::remove(From("s/x.rpt"));
    }
}

// What changed after a crash keeps the next Open from deleting anything
// that is not proven to be the copied file or this journal's own copy.
struct ChangedAfterCrash {
    const char* name;
    const char* step;
    // Changes the source `x.rpt` or the copy in progress `partial` (a path
    // in the output folder) after the crash.
    void (*change)(const std::string& source, const std::string& partial);
    const char* note;
    bool sourceStays;   // the source is left as it is then
    bool partialStays;  // and so is the copy in progress
};

class CrashThenChange : public QuarantineTest {
  protected:
    std::string Partial() const {
        for (const auto& [path, content] : TakeSnapshot({to_->path()})) {
            if (path.find(".partial-move-") != std::string::npos) return path;
        }
        return {};
    }
};

TEST_P(CrashThenChange, NothingUnprovenIsDeleted) {
    if (GetParam() == Layout::kWithin) GTEST_SKIP() << "a rename makes no copy";
    const ChangedAfterCrash cases[] = {
        {"SourceWrittenAfterItsCopyWasClaimed", "claimed",
         [](const std::string& source, const std::string&) {
             WriteFile(source, "written again after the copy");
         },
         "changed after it was copied", true, false},
        // The copy is kept aside meanwhile, so that its file number cannot
        // be given to the other file.
        {"CopyInProgressReplacedByAnotherFile", "copied",
         [](const std::string&, const std::string& partial) {
             std::filesystem::rename(partial, partial.substr(0, partial.rfind('/')) + "/aside");
             WriteFile(partial, "another file under the same name");
         },
         "this account's journal did not make it", true, true},
        {"SourceGoneWhileItsCopyWasInProgress", "copied",
         [](const std::string& source, const std::string&) { std::filesystem::remove(source); },
         "the only copy of", false, true},
    };
    for (const ChangedAfterCrash& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string content(50000, 'c');
        WriteFile(From("x.rpt"), content);
        const int status = InChild([&] {
            g_killAt = c.step;
            SetMoveStepHookForTesting(KillAtStep);
            Quarantine q;
            AnsiString error;
            Quarantine::Moved moved;
            q.SetTree(from_->path() + "/");
            if (q.Open(to_->path(), nullptr, &error)) q.Move(From("x.rpt"), &moved, &error);
        });
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "no crash at the step";
        const std::string partial = Partial();
        c.change(From("x.rpt"), partial);
        const Snapshot changed = Both();

        g_notes.clear();
        {
            Quarantine q;
            ASSERT_TRUE(OpenQuarantine(q));
        }
        ASSERT_EQ(g_notes.size(), 1u);
        EXPECT_NE(g_notes[0].find(c.note), std::string::npos) << g_notes[0];
        if (c.sourceStays) {
            EXPECT_EQ(ReadFile(From("x.rpt")), changed.at(From("x.rpt")));
        }
        if (c.partialStays) {
            EXPECT_EQ(ReadFile(partial), changed.at(partial));
        }
        EXPECT_TRUE(Conserved(changed, Both()));
        // The next Open says no more, or the same again for what is kept
        // until someone takes care of it.
        const std::vector<AnsiString> first = g_notes;
        g_notes.clear();
        {
            Quarantine q;
            ASSERT_TRUE(OpenQuarantine(q));
        }
        EXPECT_EQ(g_notes, c.partialStays && !c.sourceStays ? first : std::vector<AnsiString>{});
        for (const auto& [path, content] : Both()) std::filesystem::remove(path);
    }
}

// A move that can never be settled (its source folder was swapped for a
// link after a crash) and 500 scans after it: the move is carried from
// record to record, one note each scan, the journal stays small, and an
// undo puts back only the last scan's file.
TEST(QuarantineLifetime, FiveHundredScansWithAnUnsettleableMoveKeepTheJournalSmall) {
    if (!ShmIsAnotherFileSystem()) GTEST_SKIP() << "/dev/shm is no other file system";
    TempDir disk;
    TempDir shm("/dev/shm");
    TempDir output("/dev/shm");
    WriteFile(disk / "stuck/x.rpt", "stuck");
    const int status = InChild([&] {
        g_killAt = "claimed";
        SetMoveStepHookForTesting(KillAtStep);
        Quarantine q;
        AnsiString error;
        Quarantine::Moved moved;
        q.SetTree(disk.path() + "/");
        if (q.Open(output.path(), nullptr, &error)) q.Move(disk / "stuck/x.rpt", &moved, &error);
    });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    std::filesystem::rename(disk / "stuck", disk / "stuck-real");
    ASSERT_EQ(::symlink("stuck-real", (disk / "stuck").c_str()), 0);

    constexpr int kScans = 500;
    std::uintmax_t largest = 0;
    std::string journal;
    for (int i = 1; i <= kScans; ++i) {
        const std::string name = "f" + std::to_string(i) + ".rpt";
        WriteFile(shm / name, "scan " + std::to_string(i));
        g_notes.clear();
        Quarantine q;
        q.SetTree(shm.path() + "/");
        AnsiString error;
        ASSERT_TRUE(q.Open(output.path(), Collect, &error)) << error;
        Quarantine::Moved moved;
        ASSERT_TRUE(q.Move(shm / name, &moved, &error)) << error;
        ASSERT_EQ(g_notes.size(), 1u) << "scan " << i;
        EXPECT_NE(g_notes[0].find("is left as it is: opendir(" + disk / "stuck" +
                                  "): a symbolic link inside the source folder"),
                  std::string::npos)
            << g_notes[0];
        if (journal.empty()) journal = test_support::JournalFileOf(output.path());
        largest = std::max(largest, std::filesystem::file_size(journal));
    }
    EXPECT_LT(largest, 2048u);

    std::vector<AnsiString> lines;
    const UndoOutcome undo = UndoLastScan(
        output.path(), false, [&](const AnsiString& l) { lines.push_back(l); }, nullptr);
    EXPECT_EQ(undo.restored, 1);
    EXPECT_EQ(lines,
              std::vector<AnsiString>{shm / "f500.rpt" + ": restored from " + output / "f500.rpt"});
    EXPECT_EQ(ReadFile(output / "f499.rpt"), "scan 499");
    // Both copies of the unsettled move are kept.
    EXPECT_EQ(ReadFile(output / "x.rpt"), "stuck");
    EXPECT_EQ(ReadFile(disk / "stuck-real/x.rpt"), "stuck");
}

INSTANTIATE_TEST_SUITE_P(Layouts, QuarantineTest,
                         ::testing::Values(Layout::kWithin, Layout::kToOther, Layout::kFromOther),
                         LayoutTestName<PosixFolders>);
INSTANTIATE_TEST_SUITE_P(Layouts, CrashThenChange,
                         ::testing::Values(Layout::kToOther, Layout::kFromOther),
                         LayoutTestName<PosixFolders>);
INSTANTIATE_TEST_SUITE_P(Layouts, CrashDuringUndo,
                         ::testing::Values(Layout::kWithin, Layout::kToOther, Layout::kFromOther),
                         LayoutTestName<PosixFolders>);
INSTANTIATE_TEST_SUITE_P(Layouts, CrashDuringMove,
                         ::testing::Values(Layout::kWithin, Layout::kToOther, Layout::kFromOther),
                         LayoutTestName<PosixFolders>);

TEST(QuarantineLock, ASecondOpenWaitsForTheFirstAndSaysSoOnce) {
    TempDir out;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        Quarantine q;
        AnsiString error;
        if (!q.Open(out.path(), nullptr, &error)) ::_exit(1);
        char c = 'x';
        if (::write(ready[1], &c, 1) != 1) ::_exit(1);
        ::usleep(300 * 1000);
        WriteFile(out / "released", "the holder is about to end");
        ::_exit(0);
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    g_notes.clear();
    Quarantine q;
    AnsiString error;
    ASSERT_TRUE(q.Open(out.path(), Collect, &error)) << error;
    // The lock is ours only once the holder let it go.
    EXPECT_TRUE(Exists(out / "released"));
    int status = 0;
    EXPECT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_EQ(g_notes, std::vector<AnsiString>{"waiting for another scan into " + out.path() +
                                               "/ to finish"});
    ::close(ready[0]);
    ::close(ready[1]);
}

// Failures half-way through a move across file systems: the source stays
// whole, and nothing is left in the output folder.
class CrossFileSystemFailure : public ::testing::Test {
  protected:
    void TearDown() override {
        SetCopyFaultAfterBytesForTesting(-1);
        if (mounted_) ::umount2(target_->path().c_str(), MNT_DETACH);
    }
    // An output folder on a 64 KiB tmpfs, when this process may mount one.
    bool MountSmallFileSystem() {
        target_ = std::make_unique<TempDir>();
        mounted_ = ::mount("tmpfs", target_->path().c_str(), "tmpfs", 0, "size=64k") == 0;
        return mounted_;
    }
    bool Move(const std::string& from, const std::string& folder) {
        Quarantine q;
        Quarantine::Moved moved;
        return q.Open(folder, nullptr, &error_) && q.Move(from, &moved, &error_);
    }

    TempDir source_;
    std::unique_ptr<TempDir> target_;
    bool mounted_ = false;
    AnsiString error_;
};

TEST_F(CrossFileSystemFailure, ACopyThatFillsTheDiskKeepsTheSourceAndLeavesNoPart) {
    const std::string big(256 * 1024, 'r');
    WriteFile(source_ / "big.rpt", big);
    if (!MountSmallFileSystem()) GTEST_SKIP() << "may not mount a tmpfs";
    EXPECT_FALSE(Move(source_ / "big.rpt", target_->path()));
    EXPECT_NE(error_.find("write(" + target_->path() + "/.partial-move-"), std::string::npos)
        << error_;
    EXPECT_EQ(ReadFile(source_ / "big.rpt"), big);
    EXPECT_TRUE(TakeSnapshot({target_->path()}).empty());
}

TEST_F(CrossFileSystemFailure, ASourceThatCannotBeDeletedKeepsOnlyTheSource) {
    if (!ShmIsAnotherFileSystem()) GTEST_SKIP() << "/dev/shm is no other file system";
    TempDir shm("/dev/shm");
    WriteFile(shm / "locked/x.rpt", "stays");
    ASSERT_EQ(::chmod((shm / "locked").c_str(), 0555), 0);
    test_support::WithoutAccessOverride ordinaryUser;
    if (!ordinaryUser.active()) GTEST_SKIP() << "cannot give up the power to ignore permissions";
    EXPECT_FALSE(Move(shm / "locked/x.rpt", source_.path()));
    EXPECT_EQ(error_, "unlink(" + shm / "locked/x.rpt" + "): Permission denied");
    EXPECT_EQ(ReadFile(shm / "locked/x.rpt"), "stays");
    EXPECT_TRUE(TakeSnapshot({source_.path()}).empty());
}

}  // namespace
