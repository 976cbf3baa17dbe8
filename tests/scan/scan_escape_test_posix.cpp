// The scan never leaves the source tree, even while someone with write access
// to it swaps its folders for symbolic links to a folder outside: during the
// walk, during the moves, on the way to the output folder, and before the
// scan starts. The outside folder is watched with inotify, so that a listing,
// an open, a read or a move there is seen, not only a lost file.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fsutil/tree_walk.h"
#include "platform/test_seams.h"
#include "scan/scan_fixture.h"
#include "scan/undo.h"

namespace {

using test_support::Conserved;
using test_support::Exists;
using test_support::ReadFile;
using test_support::Snapshot;
using test_support::TakeSnapshot;
using test_support::WriteFile;

// Everything done to the entries of some folders: opens (a listing opens
// the folder itself), reads, entries made, moved or deleted.
class Watch {
  public:
    explicit Watch(const std::vector<std::string>& folders)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        for (const std::string& folder : folders) {
            const int wd = ::inotify_add_watch(fd_, folder.c_str(),
                                               IN_OPEN | IN_ACCESS | IN_CREATE | IN_MOVED_FROM |
                                                   IN_MOVED_TO | IN_DELETE | IN_MODIFY);
            if (wd < 0) throw std::runtime_error("inotify_add_watch " + folder);
            names_.resize(static_cast<std::size_t>(wd) + 1);
            names_[static_cast<std::size_t>(wd)] = folder;
        }
    }
    ~Watch() { ::close(fd_); }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    // One line per event since the last call, empty when nothing happened.
    std::string Events() {
        std::string seen;
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) return seen;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                seen += names_[static_cast<std::size_t>(e->wd)] + "/" + (e->len ? e->name : "") +
                        " mask " + std::to_string(e->mask) + "\n";
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }

  private:
    int fd_;
    std::vector<std::string> names_;
};

// Swaps a folder of the tree for a symbolic link to a folder outside, and
// back: what someone who may write in the tree can do at any moment.
class Swapper {
  public:
    Swapper(std::string folder, std::string target)
        : folder_(std::move(folder)), away_(folder_ + ".away"), target_(std::move(target)) {}
    bool Swap() {
        if (swapped_ || std::rename(folder_.c_str(), away_.c_str()) != 0) return false;
        swapped_ = true;
        ::symlink(target_.c_str(), folder_.c_str());
        return true;
    }
    void Restore() {
        if (!swapped_) return;
        ::unlink(folder_.c_str());
        std::rename(away_.c_str(), folder_.c_str());
        swapped_ = false;
    }

  private:
    std::string folder_, away_, target_;
    bool swapped_ = false;
};

// Swaps back and forth on a thread of its own, at random moments, until
// stopped; the tree is as it was afterwards.
class RacingSwapper {
  public:
    RacingSwapper(const std::string& folder, const std::string& target, unsigned seed)
        : swapper_(folder, target), thread_([this, seed] {
              std::mt19937 random(seed);
              while (!stop_) {
                  swapper_.Swap();
                  std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
                  swapper_.Restore();
                  std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
              }
          }) {}
    ~RacingSwapper() { Stop(); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        swapper_.Restore();
    }

  private:
    Swapper swapper_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Called by the walk just before it opens a folder: swaps the victim then,
// or only pauses there, to widen the window for a racing swap.
std::string g_victimPath;
Swapper* g_hookSwapper = nullptr;
void SwapVictimBeforeItsOpen(const AnsiString& path) {
    if (path != g_victimPath) return;
    if (g_hookSwapper) {
        g_hookSwapper->Swap();
    } else {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// A tree of SRC with a folder `v/victim` of non-report files among
// ordinary folders, and OUTSIDE, which holds non-reports of the same names
// and of its own, and a folder q/Non-reports as an output folder would be.
class ScanEscapeTest : public ScanTest {
  protected:
    void SetUp() override {
        for (int i = 0; i < 30; ++i) {
            const std::string folder = "SRC/f" + std::to_string(i) + "/";
            Files(
                {(folder + "r.rpt!").c_str(), (folder + "x" + std::to_string(i) + ".rpt").c_str()});
        }
        for (int i = 0; i < 5; ++i) {
            const std::string name = "victim-" + std::to_string(i) + ".rpt";
            Files({("SRC/v/victim/" + name).c_str()});
            WriteFile(Root("OUTSIDE/" + name), "outside, same name: " + name);
            WriteFile(Root("OUTSIDE/outside-" + std::to_string(i) + ".rpt"), "outside " + name);
        }
        WriteFile(Root("OUTSIDE/q/Non-reports/kept.txt"), "outside output folder");
        g_victimPath = Root("SRC/v/victim/");
    }
    void TearDown() override {
        SetWalkOpenHookForTesting(nullptr);
        g_hookSwapper = nullptr;
    }

    std::vector<std::string> OutsideFolders() const {
        return {Root("OUTSIDE"), Root("OUTSIDE/q"), Root("OUTSIDE/q/Non-reports")};
    }
    // Nothing outside was listed, opened, read or moved, and the log names
    // none of its files.
    void ExpectOutsideUntouched(Watch& watch, const Snapshot& outsideBefore) {
        EXPECT_EQ(watch.Events(), "") << sink_.log;
        EXPECT_EQ(sink_.log.find("outside"), std::string::npos) << sink_.log;
        EXPECT_EQ(TakeSnapshot({Root("OUTSIDE")}), outsideBefore);
    }
};

TEST_F(ScanEscapeTest, AFolderSwappedForALinkBetweenListingAndOpeningIsPassedOver) {
    const Snapshot before = All();
    const Snapshot outsideBefore = TakeSnapshot({Root("OUTSIDE")});
    Swapper swapper(Root("SRC/v/victim"), Root("OUTSIDE"));
    g_hookSwapper = &swapper;
    SetWalkOpenHookForTesting(SwapVictimBeforeItsOpen);
    Watch watch(OutsideFolders());
    const ScanOutcome outcome = Scan(Root("SRC/"), Root("OUT/"));
    ASSERT_TRUE(Exists(Root("SRC/v/victim.away"))) << "the victim was never about to be opened";
    ExpectOutsideUntouched(watch, outsideBefore);
    EXPECT_EQ(outcome.listed, 60);
    EXPECT_EQ(outcome.moved, 30);
    EXPECT_TRUE(outcome.unlisted.empty());
    swapper.Restore();
    EXPECT_TRUE(Conserved(before, All()));
    EXPECT_EQ(TakeSnapshot({Root("SRC/v/victim")}).size(), 5u);
}

TEST_F(ScanEscapeTest, RacingSwapsDuringTheWalkNeverReachOutside) {
    const Snapshot outsideBefore = TakeSnapshot({Root("OUTSIDE")});
    SetWalkOpenHookForTesting(SwapVictimBeforeItsOpen);  // a pause at the worst moment
    for (int run = 0; run < 40; ++run) {
        const Snapshot before = All();
        sink_.log.clear();
        Watch watch(OutsideFolders());
        ScanOutcome outcome;
        {
            RacingSwapper racer(Root("SRC/v/victim"), Root("OUTSIDE"), run);
            outcome = Scan(Root("SRC/"), Root("OUT/"), ScanOptions{run % 2 == 1, nullptr});
        }
        SCOPED_TRACE("run " + std::to_string(run));
        ExpectOutsideUntouched(watch, outsideBefore);
        EXPECT_EQ(outcome.failed, 0);
        EXPECT_TRUE(Conserved(before, All()));
        if (HasFailure()) break;
        // Put the moved files back for the next run.
        for (const auto& entry : std::filesystem::directory_iterator(Root("OUT"))) {
            const std::string name = entry.path().filename();
            if (name[0] == '.') continue;
            const std::string home = name.rfind("victim-", 0) == 0
                                         ? "SRC/v/victim/"
                                         : "SRC/f" + name.substr(1, name.find('.') - 1) + "/";
            std::filesystem::rename(entry.path(), Root(home + name));
        }
    }
}

// While the moves run, the victim's folder is swapped for a link to OUTSIDE,
// which holds files of the same names: a move by path would take those.
struct MoveRaceCase {
    const char* name;
    bool fewDescriptors;     // the walk cannot keep folders open: they are reopened
    bool replaceByFolder;    // a real folder takes the victim's place, not a link
    const char* victimEnds;  // how the victim's lines end
};

void PrintTo(const MoveRaceCase& c, std::ostream* os) {
    *os << c.name;
}

class ScanMoveRace : public ScanEscapeTest, public ::testing::WithParamInterface<MoveRaceCase> {};

TEST_P(ScanMoveRace, MovesStayWithTheFoldersThatWereListed) {
    const MoveRaceCase& c = GetParam();
    const Snapshot before = All();
    const Snapshot outsideBefore = TakeSnapshot({Root("OUTSIDE")});
    Swapper swapper(Root("SRC/v/victim"), Root("OUTSIDE"));
    sink_.onAppend = [&](const std::string& text) {
        if (text != "Scanning report files...\r\n") return;
        if (c.replaceByFolder) {
            std::filesystem::rename(Root("SRC/v/victim"), Root("SRC/v/victim.away"));
            std::filesystem::rename(Root("OUTSIDE"), Root("SRC/v/victim"));
        } else {
            swapper.Swap();
        }
    };
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (c.fewDescriptors) {
        struct rlimit few = saved;
        // No folder handle to spare beyond the source folder's and one more,
        // once the scan's own margin is kept.
        few.rlim_cur = std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                     std::filesystem::directory_iterator{}) +
                       20;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
    }
    ScanOutcome outcome;
    {
        Watch watch(OutsideFolders());
        outcome = Scan(Root("SRC/"), Root("OUT/"));
        ::setrlimit(RLIMIT_NOFILE, &saved);
        if (c.replaceByFolder) {
            std::filesystem::rename(Root("SRC/v/victim"), Root("OUTSIDE"));
            std::filesystem::rename(Root("SRC/v/victim.away"), Root("SRC/v/victim"));
        } else {
            swapper.Restore();
        }
        ExpectOutsideUntouched(watch, outsideBefore);
    }
    for (int i = 0; i < 5; ++i) {
        EXPECT_NE(sink_.log.find("/v/victim/victim-" + std::to_string(i) +
                                 ".rpt is NOT a report file. Moving file..." + c.victimEnds),
                  std::string::npos)
            << sink_.log;
    }
    EXPECT_EQ(outcome.moved + outcome.failed, 35);
    for (const AnsiString& error : outcome.errors) {
        EXPECT_EQ(error,
                  "opendir(" + Root("SRC/v/victim/") + "): no longer the folder that was searched");
    }
    EXPECT_TRUE(Conserved(before, All()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScanMoveRace,
    ::testing::Values(MoveRaceCase{"HeldFolderMovesItsOwnFiles", false, false, "moved.\r\n"},
                      MoveRaceCase{"ReopenedFolderThatIsNowALinkFails", true, false, "FAILED.\r\n"},
                      MoveRaceCase{"ReopenedFolderThatIsAnotherFolderFails", true, true,
                                   "FAILED.\r\n"}),
    [](const auto& info) { return info.param.name; });

// The output folder lies below the source folder, and the folder on the way
// to it is swapped for a link to OUTSIDE, which holds q/Non-reports too.
TEST_F(ScanEscapeTest, RacingSwapsOnTheWayToTheOutputFolderNeverReachOutside) {
    ASSERT_TRUE(std::filesystem::create_directories(Root("SRC/q/Non-reports")));
    const Snapshot outsideBefore = TakeSnapshot({Root("OUTSIDE")});
    for (int run = 0; run < 40; ++run) {
        const Snapshot before = All();
        sink_.log.clear();
        Watch watch(OutsideFolders());
        ScanOutcome outcome;
        {
            RacingSwapper racer(Root("SRC/q"), Root("OUTSIDE/q"), run);
            outcome = Scan(Root("SRC/"), Root("SRC/q/Non-reports/"));
        }
        SCOPED_TRACE("run " + std::to_string(run));
        ExpectOutsideUntouched(watch, outsideBefore);
        EXPECT_EQ(outcome.failed, 0);
        if (!outcome.outputFolderReady) {
            // Caught with the folder on the way moved aside for a moment, the
            // output folder seems missing and its creation is refused instead.
            EXPECT_TRUE(sink_.log == "Verifying output folder exists...FAILED. Exiting scan.\r\n" ||
                        sink_.log ==
                            "Verifying output folder exists...did not exist.\r\n"
                            "Creating output folder...FAILED. Exiting scan.\r\n")
                << sink_.log;
        }
        EXPECT_TRUE(Conserved(before, All()));
        if (HasFailure()) break;
    }
}

TEST_F(ScanEscapeTest, TheOutputFolderSwappedDuringTheMovesStaysTheHeldOne) {
    ASSERT_TRUE(std::filesystem::create_directories(Root("SRC/q/Non-reports")));
    const Snapshot before = All();
    const Snapshot outsideBefore = TakeSnapshot({Root("OUTSIDE")});
    Swapper swapper(Root("SRC/q/Non-reports"), Root("OUTSIDE/q/Non-reports"));
    sink_.onAppend = [&](const std::string& text) {
        if (text == "Scanning report files...\r\n") swapper.Swap();
    };
    Watch watch(OutsideFolders());
    const ScanOutcome outcome = Scan(Root("SRC/"), Root("SRC/q/Non-reports/"));
    EXPECT_EQ(outcome.moved, 35);
    EXPECT_EQ(TakeSnapshot({Root("SRC/q/Non-reports.away")}).size(), 35u);
    swapper.Restore();
    ExpectOutsideUntouched(watch, outsideBefore);
    EXPECT_TRUE(Conserved(before, All()));
}

// The undo puts files back the way the scan took them: a folder swapped for
// a link since does not take them in.
TEST_F(ScanEscapeTest, UndoDoesNotFollowALinkPutInPlaceOfAFolder) {
    const Snapshot before = All();
    const Snapshot outsideBefore = TakeSnapshot({Root("OUTSIDE")});
    ASSERT_EQ(Scan(Root("SRC/"), Root("OUT/")).moved, 35);
    Swapper swapper(Root("SRC/v/victim"), Root("OUTSIDE/q/Non-reports"));
    ASSERT_TRUE(swapper.Swap());
    std::vector<std::string> lines;
    UndoOutcome undo;
    {
        Watch watch(OutsideFolders());
        undo = UndoLastScan(
            Root("OUT/"), false, [&](const AnsiString& line) { lines.push_back(line); }, nullptr);
        ExpectOutsideUntouched(watch, outsideBefore);
    }
    EXPECT_EQ(undo.restored, 30);
    EXPECT_EQ(undo.left, 5);
    for (int i = 0; i < 5; ++i) {
        const std::string name = "victim-" + std::to_string(i) + ".rpt";
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            Root("SRC/v/victim/" + name) + ": not restored: opendir(" +
                                Root("SRC/v/victim") +
                                "): a symbolic link inside the source folder, which is never "
                                "followed"),
                  lines.end());
        EXPECT_TRUE(Exists(Root("OUT/" + name)));
    }
    swapper.Restore();
    EXPECT_TRUE(Conserved(before, All()));
}

// The output folder's way below the source folder, as it stands before the
// scan starts.
struct OutputWayCase {
    const char* name;
    const char* link;    // made below the root before the scan: "path=target"
    const char* output;  // the output folder text below the root
    bool refused;
};

void PrintTo(const OutputWayCase& c, std::ostream* os) {
    *os << c.name;
}

class ScanOutputWay : public ScanEscapeTest, public ::testing::WithParamInterface<OutputWayCase> {};

TEST_P(ScanOutputWay, ALinkInsideTheSourceFolderIsRefusedAndOneOutsideFollowed) {
    const OutputWayCase& c = GetParam();
    const std::string link = c.link;
    const auto eq = link.find('=');
    std::filesystem::create_directories(Root("elsewhere"));
    ASSERT_EQ(::symlink(Root(link.substr(eq + 1)).c_str(), Root(link.substr(0, eq)).c_str()), 0);
    const Snapshot before = All();
    const Snapshot outsideBefore = TakeSnapshot({Root("OUTSIDE")});
    Watch watch(OutsideFolders());
    const ScanOutcome outcome = Scan(Root("SRC/"), Root(c.output));
    ExpectOutsideUntouched(watch, outsideBefore);
    if (c.refused) {
        EXPECT_EQ(sink_.log, "Verifying output folder exists...FAILED. Exiting scan.\r\n");
        ASSERT_EQ(outcome.errors.size(), 1u);
        EXPECT_EQ(outcome.errors[0].rfind("opendir(" + Root(""), 0), 0u) << outcome.errors[0];
        EXPECT_EQ(All(), before);
    } else {
        EXPECT_EQ(outcome.moved, 35) << sink_.log;
        EXPECT_TRUE(Conserved(before, All()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScanOutputWay,
    ::testing::Values(
        OutputWayCase{"OutputFolderIsALink", "SRC/Non-reports=OUTSIDE/q/Non-reports",
                      "SRC/Non-reports/", true},
        OutputWayCase{"LinkOnTheWay", "SRC/q=OUTSIDE/q", "SRC/q/Non-reports/", true},
        OutputWayCase{"LinkOnTheWayToAFolderToBeMade", "SRC/q=OUTSIDE/q", "SRC/q/new/", true},
        OutputWayCase{"LinkBackIntoTheSourceFolder", "SRC/loop=SRC", "SRC/loop/Non-reports/", true},
        OutputWayCase{"DotDotOutOfTheSourceFolder", "SRC/x=OUTSIDE", "SRC/f1/../../out/", true},
        OutputWayCase{"LinkOutsideIntoTheTree", "alias=SRC/f1", "alias/", true},
        OutputWayCase{"LinkOutsideToTheSourceFolder", "alias=SRC", "alias/Non-reports/", false},
        OutputWayCase{"LinkOutsideTheTreeIsTakenAsTyped", "out-link=elsewhere", "out-link/", false},
        OutputWayCase{"DotDotWithinTheSourceFolder", "SRC/x=OUTSIDE", "SRC/f1/../out/", false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
