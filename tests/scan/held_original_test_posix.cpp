// Moves to another file system made by an account that may not take a read
// lease on the file (neither its owner nor root), while the file's owner
// still writes to it: the writer runs as one account, the scan as a third.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/test_seams.h"
#include "scan/quarantine.h"
#include "scan/undo.h"
#include "support/journal_files.h"
#include "support/report_bytes.h"
#include "support/second_user.h"
#include "support/temp_dir.h"

namespace {

using test_support::Exists;
using test_support::ReadFile;
using test_support::ReportBytes;
using test_support::SecondUser;
using test_support::TempDir;
using test_support::WriteFile;

constexpr std::chrono::milliseconds kQuiet{400};

// The pipes between the scan (which reaches a step) and the writer (which
// writes when told): set in the scan's process before the move.
int g_tell = -1;
int g_told = -1;
const char* g_writeAt = "";

void WriteAtStep(const char* step) {
    if (std::strcmp(step, g_writeAt) != 0) return;
    char done = 0;
    if (::write(g_tell, "w", 1) != 1 || ::read(g_told, &done, 1) != 1) ::_exit(90);
}

bool ShmIsAnotherFileSystem() {
    struct stat tmp, shm;
    return ::stat("/dev/shm", &shm) == 0 && ::stat("/tmp", &tmp) == 0 && tmp.st_dev != shm.st_dev;
}

// What the scan's process saw, written for the test to read.
struct ScanSaw {
    bool moved = false;
    int held = 0;
    std::string error;
    std::string notes;
};

class HeldOriginalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!test_support::GetSecondUser(&writer_, &why) ||
            !test_support::GetThirdUser(&scanner_, &why)) {
            GTEST_SKIP() << why;
        }
        if (!ShmIsAnotherFileSystem()) GTEST_SKIP() << "/dev/shm is no other file system";
        from_ = std::make_unique<TempDir>("/tmp");
        to_ = std::make_unique<TempDir>("/dev/shm");
        io_ = std::make_unique<TempDir>();
        // A shared report folder: everyone may make and remove names in it.
        for (const TempDir* dir : {from_.get(), to_.get(), io_.get()}) {
            ::chmod(dir->path().c_str(), 0777);
        }
    }
    void TearDown() override {
        const std::string output = to_ ? to_->path() : "";
        from_.reset();
        to_.reset();
        if (!output.empty()) {
            test_support::RunAsUser(scanner_, [&] {
                test_support::ForgetJournalsBelow("/dev/shm");
                return 0;
            });
        }
    }

    std::string From(const std::string& name) const { return *from_ / name; }
    std::string To(const std::string& name) const { return *to_ / name; }

    // A file of the writer's own, readable by everyone.
    void WritersFile(const std::string& name, const std::string& bytes) {
        WriteFile(From(name), bytes);
        ASSERT_EQ(::chown(From(name).c_str(), writer_.uid, writer_.gid), 0);
        ASSERT_EQ(::chmod(From(name).c_str(), 0644), 0);
    }

    // The names left in the source folder besides `name`: held originals.
    std::vector<std::string> HeldLeft() const {
        std::vector<std::string> held;
        for (const std::string& name : from_->Names()) {
            if (name.rfind(kHeldPrefix, 0) == 0) held.push_back(name);
        }
        return held;
    }

    // Starts the writer on `name`: it opens the file for appending, and when
    // the scan reaches the step `at`, writes `writes[0]`, lets the scan go
    // on, and writes the rest 60 ms apart. Then the scan moves the file as
    // the third account and settles what it held, and the writer closes.
    ScanSaw MoveWhileWriting(const std::string& name, const char* at,
                             const std::vector<std::string>& writes, bool release = true) {
        int tell[2], told[2], ready[2];
        if (::pipe(tell) != 0 || ::pipe(told) != 0 || ::pipe(ready) != 0) return {};
        const std::string path = From(name);
        const pid_t writer = test_support::StartAsUser(writer_, [&] {
            const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            if (fd < 0 || ::write(ready[1], "r", 1) != 1) return 2;
            char command = 0;
            if (::read(tell[0], &command, 1) == 1 && command == 'w') {
                for (std::size_t i = 0; i < writes.size(); ++i) {
                    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(60));
                    if (::write(fd, writes[i].data(), writes[i].size()) !=
                        static_cast<ssize_t>(writes[i].size())) {
                        return 3;
                    }
                    if (i == 0 && ::write(told[1], "k", 1) != 1) return 4;
                }
            }
            ::close(fd);
            return 0;
        });
        char r = 0;
        EXPECT_EQ(::read(ready[0], &r, 1), 1);
        const std::string sawPath = io_->path() + "/saw";
        const std::string source = from_->path();
        const std::string output = to_->path();
        const int status = test_support::RunAsUser(scanner_, [&] {
            g_tell = tell[1];
            g_told = told[0];
            g_writeAt = at;
            SetMoveStepHookForTesting(WriteAtStep);
            std::string notes;
            const NoteSink note = [&](const AnsiString& line) { notes += line + "\n"; };
            ScanSaw saw;
            {
                Quarantine q;
                if (!q.Open(output, note, &saw.error)) return 5;
                q.SetTree(source + "/");
                Quarantine::Moved moved;
                saw.moved = q.Move(path, &moved, &saw.error);
                if (release) saw.held = q.ReleaseHeld(kQuiet);
            }
            std::ofstream out(sawPath);
            out << saw.moved << "\n" << saw.held << "\n" << saw.error << "\n" << notes;
            return 0;
        });
        EXPECT_EQ(status, 0);
        ::write(tell[1], "x", 1);  // the step was never reached: the writer just closes
        EXPECT_EQ(test_support::WaitForChild(writer), 0);
        for (int fd : {tell[0], tell[1], told[0], told[1], ready[0], ready[1]}) ::close(fd);
        ScanSaw saw;
        std::ifstream in(sawPath);
        std::string line;
        in >> saw.moved >> saw.held;
        std::getline(in, line);
        std::getline(in, saw.error);
        for (; std::getline(in, line);) saw.notes += line + "\n";
        return saw;
    }

    SecondUser writer_;
    SecondUser scanner_;
    std::unique_ptr<TempDir> from_;
    std::unique_ptr<TempDir> to_;
    std::unique_ptr<TempDir> io_;
};

// Where every byte the writer wrote ends up.
enum class EndsAt { kSource, kCopy };

struct WriteCase {
    const char* name;
    const char* at;  // the step of the move at which the writer writes
    int chunks;      // how many it writes, from then on
    EndsAt endsAt;
    const char* error;  // of the move, when it fails
};

std::string Chunk(int i) {
    return std::string(20000, static_cast<char>('a' + i));
}

class WriterDuringMove : public HeldOriginalTest,
                         public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriterDuringMove, EveryByteWrittenEndsInOneWholeFile) {
    const WriteCase& c = GetParam();
    const std::string first(30000, 'f');
    WritersFile("draft.rpt", first);
    std::vector<std::string> writes;
    std::string expected = first;
    for (int i = 0; i < c.chunks; ++i) {
        writes.push_back(Chunk(i));
        expected += writes.back();
    }
    const ScanSaw saw = MoveWhileWriting("draft.rpt", c.at, writes);
    EXPECT_EQ(saw.held, 0) << saw.notes;
    EXPECT_EQ(HeldLeft(), std::vector<std::string>{});
    if (c.endsAt == EndsAt::kSource) {
        EXPECT_FALSE(saw.moved);
        EXPECT_NE(saw.error.find(c.error), std::string::npos) << saw.error;
        EXPECT_EQ(ReadFile(From("draft.rpt")), expected);
        EXPECT_EQ(to_->Names(), std::vector<std::string>{".scan-lock"});
    } else {
        EXPECT_TRUE(saw.moved) << saw.error;
        EXPECT_FALSE(Exists(From("draft.rpt")));
        EXPECT_EQ(ReadFile(To("draft.rpt")), expected);
        EXPECT_EQ(to_->Names(), (std::vector<std::string>{".scan-lock", "draft.rpt"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Moments, WriterDuringMove,
                         ::testing::Values(WriteCase{"NoWrite", "none", 0, EndsAt::kCopy, ""},
                                           WriteCase{"WhileCopying", "copied", 1, EndsAt::kSource,
                                                     "changed while it was copied"},
                                           WriteCase{"AfterTheClaim", "claimed", 1, EndsAt::kSource,
                                                     "changed while it was copied"},
                                           WriteCase{"OnceHeld", "held", 1, EndsAt::kCopy, ""},
                                           WriteCase{"OnAndOffWhileHeld", "held", 4, EndsAt::kCopy,
                                                     ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HeldOriginalTest, AReportFinishedInTheHeldOriginalEndsAtItsOldName) {
    const std::string report = ReportBytes("7", std::string(50000, 'r'));
    // Saved in two parts: the first is too short for a report header.
    WritersFile("saving.rpt", report.substr(0, 6));
    const ScanSaw saw = MoveWhileWriting("saving.rpt", "held", {report.substr(6)});
    EXPECT_TRUE(saw.moved) << saw.error;
    EXPECT_EQ(saw.held, 0) << saw.notes;
    EXPECT_EQ(ReadFile(From("saving.rpt")), report);
    EXPECT_EQ(HeldLeft(), std::vector<std::string>{});
    EXPECT_EQ(to_->Names(), std::vector<std::string>{".scan-lock"});
    EXPECT_NE(saw.notes.find(From("saving.rpt") +
                             " was still being written and is a report now: it is back at its "
                             "name; its copy " +
                             To("saving.rpt") + " is removed"),
              std::string::npos)
        << saw.notes;
}

TEST_F(HeldOriginalTest, AReportWhoseNameWasTakenMeanwhileStaysHeldAndIsReported) {
    const std::string report = ReportBytes("8", std::string(1000, 's'));
    WritersFile("taken.rpt", report.substr(0, 6));
    // The writer finishes the report in the held file, and someone saves a
    // new file under the old name.
    const ScanSaw saw = [&] {
        std::thread planter([&] {
            for (int i = 0; i < 200 && HeldLeft().empty(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            WriteFile(From("taken.rpt"), "a new file");
        });
        ScanSaw seen = MoveWhileWriting("taken.rpt", "held", {report.substr(6)});
        planter.join();
        return seen;
    }();
    EXPECT_TRUE(saw.moved) << saw.error;
    EXPECT_EQ(saw.held, 1);
    EXPECT_NE(saw.notes.find("was still being written and is a report now, but it cannot go "
                             "back (another file has taken its name): it stays held as " +
                             From(kHeldPrefix)),
              std::string::npos)
        << saw.notes;
    const std::vector<std::string> held = HeldLeft();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(ReadFile(From(held[0])), report);
    EXPECT_EQ(ReadFile(From("taken.rpt")), "a new file");
}

TEST_F(HeldOriginalTest, AnUndoPutsAHeldOriginalBackAndRemovesItsCopy) {
    const std::string first(5000, 'u');
    WritersFile("undo.rpt", first);
    // The scan ends (as a killed one would) before it settles what it held.
    const ScanSaw saw = MoveWhileWriting("undo.rpt", "held", {"more"}, false);
    ASSERT_TRUE(saw.moved) << saw.error;
    ASSERT_EQ(HeldLeft().size(), 1u);
    std::string lines;
    const std::string output = to_->path();
    const std::string linesPath = io_->path() + "/undo";
    ASSERT_EQ(test_support::RunAsUser(
                  scanner_,
                  [&] {
                      std::string report;
                      const UndoOutcome outcome = UndoLastScan(
                          output, false, [&](const AnsiString& line) { report += line + "\n"; },
                          nullptr);
                      std::ofstream(linesPath) << report;
                      return outcome.restored == 1 && outcome.error.empty() ? 0 : 1;
                  }),
              0)
        << ReadFile(linesPath);
    EXPECT_EQ(ReadFile(From("undo.rpt")), first + "more");
    EXPECT_EQ(HeldLeft(), std::vector<std::string>{});
    EXPECT_EQ(to_->Names(), std::vector<std::string>{".scan-lock"});
    EXPECT_NE(ReadFile(linesPath).find(From("undo.rpt") + ": restored from its held original " +
                                       From(kHeldPrefix)),
              std::string::npos)
        << ReadFile(linesPath);
}

TEST_F(HeldOriginalTest, TheNextScanSettlesWhatAnEndedScanHeld) {
    WritersFile("quiet.rpt", std::string(7000, 'q'));
    WritersFile("late.rpt", std::string(7000, 'l'));
    // Each scan ends (as a killed one would) before it settles what it held;
    // the second finds the first one's original unchanged and removes it.
    ASSERT_TRUE(MoveWhileWriting("quiet.rpt", "none", {}, false).moved);
    ASSERT_TRUE(MoveWhileWriting("late.rpt", "held", {"late bytes"}, false).moved);
    EXPECT_EQ(ReadFile(To("quiet.rpt")), std::string(7000, 'q'));
    ASSERT_EQ(HeldLeft().size(), 1u);
    const std::string heldName = HeldLeft()[0];
    // The next one finds the other changed: copied again, and settled at its
    // end.
    const std::string output = to_->path();
    const std::string source = from_->path();
    const std::string notesPath = io_->path() + "/notes";
    ASSERT_EQ(test_support::RunAsUser(scanner_,
                                      [&] {
                                          std::string notes;
                                          const NoteSink note = [&](const AnsiString& line) {
                                              notes += line + "\n";
                                          };
                                          AnsiString error;
                                          Quarantine q;
                                          if (!q.Open(output, note, &error)) return 1;
                                          q.SetTree(source + "/");
                                          const int held = q.ReleaseHeld(kQuiet);
                                          std::ofstream(notesPath) << notes;
                                          return held;
                                      }),
              0)
        << ReadFile(notesPath);
    EXPECT_EQ(HeldLeft(), std::vector<std::string>{});
    EXPECT_EQ(ReadFile(To("late.rpt")), std::string(7000, 'l') + "late bytes");
    EXPECT_EQ(from_->Names(), std::vector<std::string>{});
    EXPECT_EQ(ReadFile(notesPath), "copied " + From("late.rpt") + " again to " + To("late.rpt") +
                                       ", as it changed after its copy was made; its original "
                                       "stays held as " +
                                       From(heldName) + " until it is found unchanged\n");
}

}  // namespace
