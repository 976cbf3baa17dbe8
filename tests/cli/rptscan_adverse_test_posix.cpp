// The command on unfriendly machines, each made real: a share that answers
// short reads (the tests' own user-space file system), few descriptors and
// little address space (limits set in the child by prlimit), and a report
// held by another program (a lease taken by the test). Each run is compared
// with the same scan of the same tree on a friendly machine: the genuine
// reports all stay, the non-reports all move, the log is the same, and every
// file is whole in exactly one place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/rptscan_fixture.h"
#include "support/report_bytes.h"
#include "support/test_fs_mount.h"

namespace {

using test_support::Conserved;
using test_support::ReadFile;
using test_support::Result;
using test_support::RunProgram;
using test_support::Snapshot;
using test_support::TakeSnapshot;
using test_support::TempDir;
using test_support::TestFsMount;
using test_support::WriteFile;

// A report as the product writes it: 1,164 bytes, far more than one short
// read answers.
std::string Report(const std::string& id) {
    return test_support::ReportBytes("1041", id + std::string(1164 - 40 - id.size(), 'r'));
}

// `depth` nested folders "d" below `root`, each holding three genuine
// reports and three non-reports (one of them an empty file).
void MakeTree(const std::string& root, int depth) {
    std::string folder = root;
    for (int level = 0; level < depth; ++level) {
        const std::string id = std::to_string(level);
        for (const char* name : {"a.rpt", "B.RPT", "c.rpt.bak"}) {
            WriteFile(folder + "/" + name, Report(id + name));
        }
        WriteFile(folder + "/old.rpt", "not a report " + id);
        WriteFile(folder + "/x.rptx", "HEADER" + id);
        WriteFile(folder + "/empty" + id + ".rpt", "");
        folder += "/d";
        std::filesystem::create_directory(folder);
    }
}

// The snapshot with paths relative to `root`, so that two trees compare.
std::map<std::string, std::string> Relative(const Snapshot& snapshot, const std::string& root) {
    std::map<std::string, std::string> relative;
    for (const auto& [path, content] : snapshot) relative[path.substr(root.size())] = content;
    return relative;
}

// A scan of a tree made by MakeTree on a friendly machine.
struct Friendly {
    Result result;
    std::map<std::string, std::string> after;
};

Friendly FriendlyScan(int depth, const std::vector<std::string>& options = {}) {
    TempDir dir;
    MakeTree(dir / "Data", depth);
    std::vector<std::string> args = options;
    args.push_back(dir / "Data/");
    args.push_back(dir / "Data/Non-reports/");
    Friendly friendly{Rptscan(args), {}};
    friendly.after = Relative(TakeSnapshot({dir.path()}), dir.path());
    return friendly;
}

// Runs rptscan through prlimit with `limit` (e.g. "--nofile=64").
Result LimitedRptscan(const std::string& limit, const std::vector<std::string>& args) {
    std::vector<std::string> all = {limit, "--", RPTSCAN_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    Result result = RunProgram("/usr/bin/prlimit", all);
    return result;
}

class RptscanOnAShare : public ::testing::TestWithParam<const char*> {};

TEST_P(RptscanOnAShare, ShortReadsMoveNoGenuineReport) {
    TempDir backing;
    TempDir mountPoint;
    MakeTree(backing / "Data", 4);
    const Snapshot before = TakeSnapshot({backing.path()});
    TestFsMount share(backing.path(), mountPoint.path(), {.maxRead = 7});
    if (!share.mounted()) GTEST_SKIP() << share.problem();

    const Result explained = Rptscan({"--explain", mountPoint / "Data/a.rpt"});
    EXPECT_EQ(explained.out,
              mountPoint / "Data/a.rpt" + ": a report file (format 2.2, report number 1041)\n");

    const Result result =
        Rptscan({"--jobs", GetParam(), mountPoint / "Data/", mountPoint / "Data/Non-reports/"});
    share.Unmount();
    const Friendly friendly = FriendlyScan(4);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, friendly.result.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(Relative(TakeSnapshot({backing.path()}), backing.path()), friendly.after);
    EXPECT_TRUE(Conserved(before, TakeSnapshot({backing.path()})));
}

INSTANTIATE_TEST_SUITE_P(Jobs, RptscanOnAShare, ::testing::Values("1", "32"),
                         [](const auto& info) { return std::string("Jobs") + info.param; });

// A tree 1,000 folders deep under 64 descriptors: each folder on the way is
// held while its subfolder is walked, far more than the limit allows.
class RptscanWithFewDescriptors : public ::testing::TestWithParam<const char*> {};

TEST_P(RptscanWithFewDescriptors, ADeepTreeIsScannedWhole) {
    constexpr int kDepth = 1000;
    TempDir dir;
    MakeTree(dir / "Data", kDepth);
    const Snapshot before = TakeSnapshot({dir.path()});
    const Result result = LimitedRptscan(
        "--nofile=64", {"--jobs", GetParam(), dir / "Data/", dir / "Data/Non-reports/"});
    const Friendly friendly = FriendlyScan(kDepth);
    ASSERT_EQ(friendly.result.status, 0) << friendly.result.err;
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.find("FAILED"), std::string::npos);
    EXPECT_EQ(result.out, friendly.result.out);
    EXPECT_EQ(Relative(TakeSnapshot({dir.path()}), dir.path()), friendly.after);
    EXPECT_TRUE(Conserved(before, TakeSnapshot({dir.path()})));
}

INSTANTIATE_TEST_SUITE_P(Jobs, RptscanWithFewDescriptors, ::testing::Values("1", "7", "32"),
                         [](const auto& info) { return std::string("Jobs") + info.param; });

TEST(RptscanWithFewDescriptors, ADryRunListsEveryFile) {
    TempDir dir;
    MakeTree(dir / "Data", 1000);
    const Result result =
        LimitedRptscan("--nofile=64", {"--dry-run", dir / "Data/", dir / "Data/Non-reports/"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("Loading report file list...6000 report files found.\n"),
              std::string::npos)
        << result.out.substr(0, 300);
}

// The sanitizers reserve far more address space than the program uses.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The least address space in which rptscan starts at all, to a megabyte.
long LeastAddressSpace() {
    long low = 1 << 20, high = 1L << 32;
    while (high - low > (1 << 20)) {
        const long mid = (low + high) / 2;
        const Result version = LimitedRptscan("--as=" + std::to_string(mid), {"--version"});
        (version.status == 0 ? high : low) = mid;
    }
    return high;
}

TEST(RptscanWithLittleAddressSpace, GoesOnWithTheThreadsItCanStart) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers reserve address space beyond any limit";
    const long least = LeastAddressSpace();
    const Friendly friendly = FriendlyScan(20);
    // Room for the scan, not for a thread's stack; then the 300 MB.
    for (const long limit : {least + (4L << 20), 300000000L}) {
        SCOPED_TRACE("address space " + std::to_string(limit));
        TempDir dir;
        MakeTree(dir / "Data", 20);
        const Result result = LimitedRptscan("--as=" + std::to_string(limit),
                                             {dir / "Data/", dir / "Data/Non-reports/"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, friendly.result.out);
        EXPECT_EQ(Relative(TakeSnapshot({dir.path()}), dir.path()), friendly.after);
        if (limit < 300000000L) {
            EXPECT_NE(result.err.find("no thread could be started besides this one"),
                      std::string::npos)
                << result.err;
        }
    }
}

// Another program holds a file with a lease, as a program still saving it
// may: the file cannot be opened now, which says nothing about what it is.
TEST(RptscanBesideAnotherProgram, AFileThatCannotBeOpenedNowStaysAndIsReported) {
    TempDir dir;
    MakeTree(dir / "Data", 2);
    const std::string held = dir / "Data/d/old.rpt";
    const int fd = ::open(held.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ::signal(SIGIO, SIG_IGN);  // the lease holder is told when it is asked for
    if (::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
        ::close(fd);
        GTEST_SKIP() << "no lease can be taken here";
    }
    const Result result = Rptscan({"--jobs", "1", dir / "Data/", dir / "Data/Non-reports/"});
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    ::close(fd);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find("/d/old.rpt could not be checked...FAILED.\n"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("Report file scan complete.\n"), std::string::npos);
    EXPECT_EQ(result.err, "rptscan: read(" + held + "): Resource temporarily unavailable\n");
    EXPECT_EQ(ReadFile(held), "not a report 1");

    // Once it is let go, the next scan moves it.
    const Result again = Rptscan({"--jobs", "1", dir / "Data/", dir / "Data/Non-reports/"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(
        again.out.find("/d/old.rpt is NOT a report file. Moving file...moved as old (2).rpt.\n"),
        std::string::npos)
        << again.out;
}

}  // namespace
