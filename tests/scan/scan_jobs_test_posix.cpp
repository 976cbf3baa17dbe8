// The scan on many threads writes the log of the scan on one, byte for byte,
// and makes the same moves, on generated trees: deep and wide ones, names
// that clash in the output folder, unreadable folders, links and
// dot-folders; on a disk and on a share, where the checks are read ahead of
// the moves, and a file that changes between the two is judged as it is just
// before its move.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/test_seams.h"
#include "scan/jittered_moves.h"
#include "scan/scan_fixture.h"
#include "support/test_fs_mount.h"
#include "support/without_access_override.h"

namespace {

using test_support::Conserved;
using test_support::ReadFile;
using test_support::ReportBytes;
using test_support::Snapshot;
using test_support::StringSink;
using test_support::TakeSnapshot;
using test_support::WriteFile;

struct TreeCase {
    const char* name;
    int depth;      // levels of folders below the source folder
    int fanOut;     // subfolders per folder
    int files;      // files per folder
    bool clashing;  // the same few names in every folder
    bool oddities;  // an unreadable folder, links, dot-folders
    unsigned seed;
};

void PrintTo(const TreeCase& c, std::ostream* os) {
    *os << c.name;
}

// Builds the same tree for the same case, wherever it is put.
class TreeBuilder {
  public:
    TreeBuilder(const TreeCase& c, std::string root)
        : c_(c), root_(std::move(root)), random_(c.seed) {}

    void Build() {
        Folder("SRC", 0);
        if (c_.oddities) {
            WriteFile(root_ + "/elsewhere/linked.rpt", "linked, not a report");
            Link(root_ + "/elsewhere/linked.rpt", "SRC/link-to-file.rpt");
            Link(root_ + "/elsewhere", "SRC/link-to-folder");
            Link("nowhere", "SRC/dangling.rpt");
            Link("..", "SRC/d0/loop");
        }
    }
    // The folder taken from everyone, or empty.
    std::string locked;

  private:
    void Folder(const std::string& path, int depth) {
        std::filesystem::create_directories(root_ + "/" + path);
        static const char* const kExtensions[] = {".rpt", ".RPT", ".rpt.bak", ".rptx", ".txt"};
        for (int i = 0; i < c_.files; ++i) {
            const std::string stem = c_.clashing
                                         ? "x" + std::to_string(i % 3)
                                         : "f" + std::to_string(count_) + "-" + std::to_string(i);
            const std::string name = stem + kExtensions[random_() % 5];
            if (std::filesystem::exists(root_ + "/" + path + "/" + name)) continue;
            const std::string body = "file " + std::to_string(count_++);
            WriteFile(root_ + "/" + path + "/" + name,
                      random_() % 3 == 0 ? ReportBytes(std::to_string(count_), body) : body);
        }
        if (depth == c_.depth) return;
        for (int i = 0; i < c_.fanOut; ++i) Folder(path + "/d" + std::to_string(i), depth + 1);
        if (c_.oddities && depth == 1) {
            Folder(path + "/.dot", c_.depth);
            if (locked.empty()) {
                locked = root_ + "/" + path + "/locked";
                Folder(path + "/locked", c_.depth);
            }
        }
    }
    void Link(const std::string& target, const std::string& path) {
        if (::symlink(target.c_str(), (root_ + "/" + path).c_str()) != 0) {
            throw std::runtime_error("symlink " + path);
        }
    }

    const TreeCase& c_;
    std::string root_;
    std::mt19937 random_;
    int count_ = 0;
};

class ScanJobs : public ScanTest, public ::testing::WithParamInterface<TreeCase> {
  protected:
    // A fresh copy of the case's tree below the root; answers its root.
    std::string Tree(const std::string& name) {
        TreeBuilder builder(GetParam(), Root(name));
        builder.Build();
        if (!builder.locked.empty()) locked_.push_back(builder.locked);
        return Root(name);
    }
    // One scan with the folders taken from everyone (when this process can
    // be made to meet permissions).
    ScanOutcome ScanTree(const std::string& tree, const std::string& output, int jobs, bool dryRun,
                         std::string* log) {
        for (const std::string& folder : locked_) ::chmod(folder.c_str(), 0);
        ScanOutcome outcome;
        StringSink sink;
        {
            test_support::WithoutAccessOverride ordinaryUser;
            ScanOptions options;
            options.dryRun = dryRun;
            options.jobs = jobs;
            outcome = RunScan(tree + "/SRC/", output, sink, options);
        }
        for (const std::string& folder : locked_) ::chmod(folder.c_str(), 0755);
        *log = sink.log;
        return outcome;
    }

    std::vector<std::string> locked_;
};

// The unlisted folders' texts name the tree; the rest of the outcome is the
// same in every copy.
std::vector<std::string> WithoutRoot(const std::vector<AnsiString>& texts,
                                     const std::string& root) {
    std::vector<std::string> out;
    for (std::string text : texts) {
        if (const auto at = text.find(root); at != std::string::npos) text.erase(at, root.size());
        out.push_back(text);
    }
    return out;
}

TEST_P(ScanJobs, DryRunLogIsTheSameForEveryNumberOfThreads) {
    const std::string tree = Tree("T");
    std::string one;
    const ScanOutcome single = ScanTree(tree, Root("out/"), 1, true, &one);
    ASSERT_GT(single.skipped, 0) << one;
    for (const int jobs : {2, 3, 8, 32, 100}) {
        std::string log;
        const ScanOutcome outcome = ScanTree(tree, Root("out/"), jobs, true, &log);
        EXPECT_EQ(log, one) << jobs << " threads";
        EXPECT_EQ(outcome.unlisted, single.unlisted) << jobs << " threads";
    }
}

TEST_P(ScanJobs, MovesAndLogAreTheSameForEveryNumberOfThreads) {
    const std::string first = Tree("T1");
    std::string one;
    const ScanOutcome single = ScanTree(first, first + "/SRC/Non-reports/", 1, false, &one);
    ASSERT_GT(single.moved, 0) << one;
    const Snapshot movedOnce = TakeSnapshot({first});
    int copy = 1;
    for (const int jobs : {2, 8, 32}) {
        const std::string tree = Tree("T" + std::to_string(++copy));
        const Snapshot before = TakeSnapshot({tree});
        std::string log;
        const ScanOutcome outcome = ScanTree(tree, tree + "/SRC/Non-reports/", jobs, false, &log);
        EXPECT_EQ(log, one) << jobs << " threads";
        EXPECT_EQ(WithoutRoot(outcome.unlisted, tree), WithoutRoot(single.unlisted, first));
        EXPECT_EQ(outcome.moved, single.moved);
        EXPECT_EQ(outcome.failed, 0);
        EXPECT_TRUE(Conserved(before, TakeSnapshot({tree})));
        // Every file where the single-threaded scan put it.
        Snapshot relative;
        for (const auto& [path, content] : TakeSnapshot({tree})) {
            relative[path.substr(tree.size())] = content;
        }
        Snapshot expected;
        for (const auto& [path, content] : movedOnce) {
            const std::string link = content.starts_with("-> " + first)
                                         ? "-> " + tree + content.substr(3 + first.size())
                                         : content;
            expected[path.substr(first.size())] = link;
        }
        EXPECT_EQ(relative, expected) << jobs << " threads";
    }
}

INSTANTIATE_TEST_SUITE_P(Trees, ScanJobs,
                         ::testing::Values(TreeCase{"Deep", 14, 1, 3, false, false, 1},
                                           TreeCase{"Wide", 1, 300, 2, false, false, 2},
                                           TreeCase{"Bushy", 4, 4, 3, false, false, 3},
                                           TreeCase{"ClashingNames", 3, 4, 6, true, false, 4},
                                           TreeCase{"UnreadableFoldersLinksAndDotFolders", 3, 3, 4,
                                                    true, true, 5}),
                         [](const auto& info) { return info.param.name; });

// A file judged a non-report by the walk but saved as a genuine report
// before its turn to move comes: it is checked again, and stays.
class ScanRecheck : public ScanTest, public ::testing::WithParamInterface<int> {};

TEST_P(ScanRecheck, AFileThatBecameAReportBeforeItsMoveStays) {
    Files({"D/a.rpt", "D/s/b.rpt", "D/s/c.rpt"});
    sink_.onAppend = [&](const std::string& text) {
        // The walk is over; the moves have not begun.
        if (text == "Scanning report files...\r\n") WriteFile(Root("D/s/b.rpt"), ReportBytes("7"));
    };
    ScanOptions options;
    options.jobs = GetParam();
    const ScanOutcome outcome = Scan(Root("D/"), Root("out/"), options);
    EXPECT_NE(sink_.log.find("3 report files found.\r\n"), std::string::npos) << sink_.log;
    EXPECT_NE(sink_.log.find("\n/a.rpt is NOT a report file. Moving file...moved.\r\n"),
              std::string::npos)
        << sink_.log;
    EXPECT_NE(sink_.log.find("\n/s/c.rpt is NOT a report file. Moving file...moved.\r\n"),
              std::string::npos)
        << sink_.log;
    EXPECT_EQ(sink_.log.find("b.rpt"), std::string::npos) << sink_.log;
    EXPECT_EQ(outcome.moved, 2);
    EXPECT_EQ(ReadFile(Root("D/s/b.rpt")), ReportBytes("7"));
}

INSTANTIATE_TEST_SUITE_P(Threads, ScanRecheck, ::testing::Values(1, 8),
                         [](const auto& info) { return std::to_string(info.param); });

}  // namespace

// Files next to each other in the walk's order whose moves claim one name: the
// same name in two folders, and a name that is the other's numbered name.
// However their moves in flight are delayed, several threads never move two
// of them at once, and the log and the names are those of one thread. Each
// scan gets a fresh copy of the tree.
TEST_F(ScanTest, MovesThatClaimOneNameNeverRaceEvenWhenDelayed) {
    const JitteredMoves jitter;
    const auto scan = [&](const std::string& root, int jobs, Snapshot* out) {
        for (int pair = 10; pair < 30; ++pair) {
            const std::string n = std::to_string(pair);
            WriteFile(root + "/SRC/e" + n + "a/q" + n + ".rpt", "a " + n);
            WriteFile(root + "/SRC/e" + n + "b/q" + n + ".rpt", "b " + n);
            WriteFile(root + "/SRC/e" + n + "c/q" + n + " (2).rpt", "c " + n);
        }
        StringSink sink;
        ScanOptions options;
        options.jobs = jobs;
        RunScan(root + "/SRC/", root + "/OUT/", sink, options);
        for (const auto& [path, content] : TakeSnapshot({root})) {
            (*out)[path.substr(root.size())] = content;
        }
        return sink.log;
    };
    Snapshot one;
    const std::string log = scan(Root("T1"), 1, &one);
    ASSERT_NE(log.find("/e10c/q10 (2).rpt is NOT a report file. Moving file...moved as "
                       "q10 (2) (2).rpt.\r\n"),
              std::string::npos)
        << log;
    for (int copy = 2; copy <= 5; ++copy) {
        Snapshot many;
        EXPECT_EQ(scan(Root("T" + std::to_string(copy)), 8, &many), log) << "copy " << copy;
        EXPECT_EQ(many, one) << "copy " << copy;
    }
}

// The same on a share: the tree seen through rptscan-test-fs, which waits
// before each request and serves them on many threads, so that the checks
// read ahead and the moves overlap as they do on a server. The output folder
// lies on the share too, or on the disk, where each move is a copy; there
// every copy longer than six bytes fails half way.
struct ShareCase {
    const char* name;
    TreeCase tree;
    bool outputOnDisk;
};

void PrintTo(const ShareCase& c, std::ostream* os) {
    *os << c.name;
}

class ScanJobsOnAShare : public ScanTest, public ::testing::WithParamInterface<ShareCase> {};

TEST_P(ScanJobsOnAShare, MovesAndLogAreThoseOfOneThread) {
    const ShareCase& c = GetParam();
    test_support::TempDir backing;
    const std::vector<int> jobs = {1, 2, 8, 32};
    for (const int j : jobs) TreeBuilder(c.tree, backing / ("T" + std::to_string(j))).Build();
    const Snapshot before = TakeSnapshot({backing.path()});
    std::filesystem::create_directories(Root("share"));
    test_support::TestFsMount share(backing.path(), Root("share"), {.delayUs = 100});
    if (!share.mounted()) GTEST_SKIP() << share.problem();
    if (c.outputOnDisk) SetCopyFaultAfterBytesForTesting(6);

    std::vector<std::string> logs;
    for (const int j : jobs) {
        const std::string tree = Root("share/T" + std::to_string(j));
        const std::string output =
            c.outputOnDisk ? Root("out" + std::to_string(j) + "/") : tree + "/SRC/Non-reports/";
        StringSink sink;
        ScanOptions options;
        options.jobs = j;
        RunScan(tree + "/SRC/", output, sink, options);
        logs.push_back(sink.log);
    }
    SetCopyFaultAfterBytesForTesting(-1);
    share.Unmount();
    ASSERT_NE(logs[0].find("moved"), std::string::npos) << logs[0];
    if (c.outputOnDisk) {
        ASSERT_NE(logs[0].find("FAILED"), std::string::npos) << logs[0];
    }

    // Each tree and its output folder as the one-thread scan left its own.
    const auto relative = [&](int j) {
        const std::string tree = backing / ("T" + std::to_string(j));
        const std::string output = Root("out" + std::to_string(j));
        Snapshot files;
        for (const auto& [path, content] : TakeSnapshot({tree})) {
            files[path.substr(tree.size())] = content;
        }
        if (c.outputOnDisk) {
            for (const auto& [path, content] : TakeSnapshot({output})) {
                files["out" + path.substr(output.size())] = content;
            }
        }
        return files;
    };
    for (std::size_t i = 1; i < jobs.size(); ++i) {
        EXPECT_EQ(logs[i], logs[0]) << jobs[i] << " threads";
        EXPECT_EQ(relative(jobs[i]), relative(1)) << jobs[i] << " threads";
    }
    if (!c.outputOnDisk) {
        EXPECT_TRUE(Conserved(before, TakeSnapshot({backing.path()})));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Trees, ScanJobsOnAShare,
    ::testing::Values(ShareCase{"Bushy", {"Bushy", 3, 3, 4, false, false, 6}, false},
                      ShareCase{"ClashingNames", {"ClashingNames", 3, 3, 6, true, false, 7}, false},
                      ShareCase{"ClashingNamesCopiedFailingHalfWay",
                                {"ClashingNames", 2, 3, 6, true, false, 8},
                                true}),
    [](const auto& info) { return info.param.name; });

// A file whose check was read ahead and that changes before its move is
// judged as it is just before the move: the check read ahead only stands
// while the file is still the very version it read.
struct AheadCase {
    const char* name;
    const char* walked;  // b.rpt's content when the walk reads it
    const char* ahead;   // ... when its check is read ahead ("" : unchanged)
    const char* moved;   // ... once read ahead, before its move ("-": removed)
    const char* line;    // b.rpt's log line ("": none)
};

void PrintTo(const AheadCase& c, std::ostream* os) {
    *os << c.name;
}

class ScanReadAhead : public ScanTest, public ::testing::WithParamInterface<AheadCase> {
  protected:
    static void Changed(const char* name) {
        if (std::string(name) != "b.rpt") return;
        ++readAhead_;
        const std::string moved = GetParam().moved;
        if (moved == "-") {
            std::filesystem::remove(bPath_);
        } else if (!moved.empty()) {
            WriteFile(bPath_, moved == "report" ? ReportBytes("9") : moved);
        }
    }
    static inline std::string bPath_;
    static inline std::atomic<int> readAhead_{0};
};

TEST_P(ScanReadAhead, TheFileIsJudgedAsItIsJustBeforeItsMove) {
    const AheadCase& c = GetParam();
    Files({"D/a.rpt", "D/s/c.rpt"});
    bPath_ = Root("D/s/b.rpt");
    WriteFile(bPath_, c.walked);
    sink_.onAppend = [&](const std::string& text) {
        // The walk is over; nothing has been read ahead yet.
        if (text == "Scanning report files...\r\n" && *c.ahead) {
            WriteFile(bPath_, std::string(c.ahead) == "report" ? ReportBytes("8") : c.ahead);
        }
    };
    readAhead_ = 0;
    SetReadAheadHookForTesting(Changed);
    ScanOptions options;
    options.jobs = 8;
    const ScanOutcome outcome = Scan(Root("D/"), Root("out/"), options);
    SetReadAheadHookForTesting(nullptr);
    EXPECT_EQ(readAhead_, 1);
    const std::string line =
        "\n/s/b.rpt is NOT a report file. Moving file..." + std::string(c.line);
    if (*c.line) {
        EXPECT_NE(sink_.log.find(line), std::string::npos) << sink_.log;
    } else {
        EXPECT_EQ(sink_.log.find("b.rpt"), std::string::npos) << sink_.log;
    }
    EXPECT_NE(sink_.log.find("\n/a.rpt is NOT a report file. Moving file...moved.\r\n"),
              std::string::npos)
        << sink_.log;
    EXPECT_NE(sink_.log.find("\n/s/c.rpt is NOT a report file. Moving file...moved.\r\n"),
              std::string::npos)
        << sink_.log;
    EXPECT_EQ(outcome.moved, std::string(c.line) == "moved.\r\n" ? 3 : 2);
    const bool stays = std::string(c.moved) == "report";
    EXPECT_EQ(std::filesystem::exists(bPath_), stays);
    if (stays) {
        EXPECT_EQ(ReadFile(bPath_), ReportBytes("9"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ScanReadAhead,
    ::testing::Values(AheadCase{"SavedAsAReportAfterTheReadAhead", "letter", "", "report", ""},
                      AheadCase{"ANonReportAgainAfterTheReadAheadPassedIt", "letter", "report",
                                "a letter once more", "moved.\r\n"},
                      AheadCase{"RewrittenAsAnotherNonReport", "letter", "", "another letter",
                                "moved.\r\n"},
                      AheadCase{"RemovedAfterTheReadAhead", "letter", "", "-", "FAILED.\r\n"}),
    [](const auto& info) { return info.param.name; });
