#include "fsutil/tree_walk.h"

#include <gtest/gtest.h>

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

class TreeWalkOrder : public ::testing::TestWithParam<int> {};

TEST_P(TreeWalkOrder, YieldsTheFilesDepthFirstInListingOrderWithTheirVerdicts) {
    TempDir dir;
    MakeTree(dir.path(), 3);
    const std::string base = dir.path() + "/";
    std::vector<std::string> expected;
    ListInOrder(base, &expected);

    FolderHandle root;
    ASSERT_TRUE(OpenFolder(base, FolderAccess::kList, &root, nullptr));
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

}  // namespace
