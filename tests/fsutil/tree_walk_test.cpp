#include "fsutil/tree_walk.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/file_services.h"
#include "platform/path.h"
#include "support/temp_dir.h"

namespace {

using test_support::TempDir;
using test_support::WriteFile;

// The order the walk promises, built the plain way: each folder listed by
// path, its matching files and its subfolders' files in listing order.
void ListInOrder(const std::string& folder, std::vector<std::string>* paths) {
    std::vector<FolderEntry> entries;
    ASSERT_TRUE(ListFolder(folder, &entries, nullptr));
    for (const FolderEntry& entry : entries) {
        if (entry.isFolder) {
            if (entry.name[0] != '.') ListInOrder(folder + entry.name + kPathSeparator, paths);
        } else if (!entry.isLinkToFolder && NameHoldsKey(entry.name, ".RPT")) {
            paths->push_back(folder + entry.name);
        }
    }
}

// A tree of 3 levels of 6 folders, files named in many ways in each.
void MakeTree(const std::string& folder, int depth) {
    for (const char* name : {"a.rpt", "B.RPT", "c.txt", "d.rpt.bak", ".e.rpt", "f"}) {
        WriteFile(folder + "/" + name, name);
    }
    if (depth == 0) return;
    for (const char* name : {"one", "two", "three", ".dot", "five", "six"}) {
        MakeTree(folder + "/" + name, depth - 1);
    }
}

// A tree three folders deep in a folder of its own, the paths a walk of it
// must yield in their order, and its root held for the walk.
struct WalkedTree {
    TempDir dir;
    std::string base = dir.path() + "/";
    std::vector<std::string> expected;
    FolderHandle root = kNoFolder;

    WalkedTree() {
        MakeTree(dir.path(), 3);
        ListInOrder(base, &expected);
        EXPECT_TRUE(OpenFolder(base, FolderAccess::kList, &root, nullptr));
    }
};

class TreeWalkOrder : public ::testing::TestWithParam<int> {};

TEST_P(TreeWalkOrder, YieldsTheFilesDepthFirstInListingOrderWithTheirVerdicts) {
    WalkedTree tree;
    const std::string& base = tree.base;
    const std::vector<std::string>& expected = tree.expected;
    const FolderHandle root = tree.root;
    TreeWalk walk;
    TreeWalk::Options options;
    options.key = MatchKeyOf("*.rpt");
    options.threads = GetParam();
    // Fails every file whose name begins with a capital.
    options.judge = [](FolderHandle, const char* name) {
        const bool capital = name[0] >= 'A' && name[0] <= 'Z';
        return TreeWalk::Judgement{
            capital ? TreeWalk::Verdict::kFails : TreeWalk::Verdict::kPasses, 0, {}};
    };
    walk.Run(OwnedFolder(root), base, options);

    std::vector<std::string> paths;
    int failed = 0;
    walk.ForEach([&](const TreeWalk::File& file) {
        paths.push_back(walk.PathOf(file));
        const bool passed = file.verdict == TreeWalk::Verdict::kPasses;
        failed += passed ? 0 : 1;
        EXPECT_EQ(passed, file.name[0] != 'B') << paths.back();
    });
    EXPECT_EQ(paths, expected);
    EXPECT_EQ(walk.Listed(), expected.size());
    EXPECT_EQ(failed, 1 + 5 * (1 + 5 * (1 + 5)));
    EXPECT_TRUE(walk.Unlisted().empty());
}

INSTANTIATE_TEST_SUITE_P(Threads, TreeWalkOrder, ::testing::Values(1, 2, 16),
                         [](const auto& info) { return std::to_string(info.param); });

// Read ahead, each failing file is judged once more on ForEach's threads,
// before its visit and never after it, and the visit gets that judgement;
// passing files are not judged again, and the order is the walk's.
struct AheadCase {
    int threads;
    int window;
};

class TreeWalkReadAhead : public ::testing::TestWithParam<AheadCase> {};

TEST_P(TreeWalkReadAhead, JudgesEachFailingFileOnceBeforeItsVisit) {
    WalkedTree tree;
    const std::string& base = tree.base;
    const std::vector<std::string>& expected = tree.expected;
    const FolderHandle root = tree.root;
    TreeWalk walk;
    TreeWalk::Options options;
    options.key = MatchKeyOf("*.rpt");
    options.threads = 4;
    options.judge = [](FolderHandle, const char* name) {
        return TreeWalk::Judgement{
            name[0] == 'B' ? TreeWalk::Verdict::kFails : TreeWalk::Verdict::kPasses, 0, {}};
    };
    options.holdFoldersOfFailures = true;
    walk.Run(OwnedFolder(root), base, options);

    // A file is its folder's number and its name.
    std::mutex mutex;
    std::set<std::string> judged, visited;
    std::vector<std::string> late;  // judged ahead after its visit, or twice
    TreeWalk::ReadAhead ahead;
    ahead.threads = GetParam().threads;
    ahead.window = GetParam().window;
    ahead.judge = [&](FolderHandle folder, const char* name) {
        const std::string key = std::to_string(StampFolder(folder).inode) + "/" + name;
        const std::lock_guard<std::mutex> lock(mutex);
        if (visited.count(key) || !judged.insert(key).second) late.push_back(key);
        return TreeWalk::Judgement{TreeWalk::Verdict::kUnchecked, 42, {}};
    };
    std::vector<std::string> paths;
    walk.ForEach(
        [&](const TreeWalk::File& file) {
            paths.push_back(walk.PathOf(file));
            const std::string key =
                std::to_string(walk.FolderIdentity(file).inode) + "/" + file.name;
            const std::lock_guard<std::mutex> lock(mutex);
            visited.insert(key);
            if (file.verdict == TreeWalk::Verdict::kFails) {
                ASSERT_NE(file.ahead, nullptr) << paths.back();
                EXPECT_EQ(file.ahead->code, 42);
                EXPECT_TRUE(judged.count(key)) << paths.back();
            } else {
                EXPECT_EQ(file.ahead, nullptr) << paths.back();
            }
        },
        ahead);
    EXPECT_EQ(paths, expected);
    EXPECT_EQ(judged.size(), 1u + 5 * (1 + 5 * (1 + 5)));
    EXPECT_TRUE(late.empty()) << late.front();
}

INSTANTIATE_TEST_SUITE_P(Windows, TreeWalkReadAhead,
                         ::testing::Values(AheadCase{1, 1}, AheadCase{4, 16}, AheadCase{8, 3}),
                         [](const auto& info) {
                             return std::to_string(info.param.threads) + "ThreadsWindow" +
                                    std::to_string(info.param.window);
                         });

}  // namespace
