#include "fsutil/find_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "fsutil/test_tree.h"

namespace {

using test_tree::TempDir;
using test_tree::WriteFile;

std::vector<std::string> Items(const TStringList& list) {
    std::vector<std::string> items;
    for (int i = 0; i < list.Count(); ++i) items.push_back(list[i]);
    return items;
}

std::multiset<std::string> Sorted(const TStringList& list) {
    const auto items = Items(list);
    return {items.begin(), items.end()};
}

// The folder of the matching examples: mixed letter case, a second extension,
// a longer extension, a non-match, a dot-folder, and a subfolder.
class FindFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"a.rpt", "B.RPT", "c.rpt.bak", "d.rptx", "e.txt", "abcdef",
                                 ".dotfile.rpt", ".hidden/f.rpt", "sub/g.Rpt", "sub/deep/h.rpt"}) {
            WriteFile(dir_ / name, name);
        }
    }
    std::string P(const std::string& relative) const { return dir_ / relative; }

    TempDir dir_;
};

struct MaskCase {
    const char* mask;
    std::vector<const char*> expected;  // relative to the folder
};

class FindFilesMask : public FindFilesTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(FindFilesMask, ListsEveryFileWhoseNameContainsTheKey) {
    TStringList list;
    EXPECT_EQ(FindFiles(&list, dir_.path(), GetParam().mask, 1, 0), 1);
    std::multiset<std::string> expected;
    for (const char* name : GetParam().expected) expected.insert(P(name));
    EXPECT_EQ(Sorted(list), expected);
}

INSTANTIATE_TEST_SUITE_P(Masks, FindFilesMask,
                         ::testing::Values(
                             // Containment of ".RPT", any letter case, never below a dot-folder.
                             MaskCase{"*.rpt",
                                      {"a.rpt", "B.RPT", "c.rpt.bak", "d.rptx", ".dotfile.rpt",
                                       "sub/g.Rpt", "sub/deep/h.rpt"}},
                             // Without a full stop the whole mask is the key.
                             MaskCase{"ABC", {"abcdef"}},
                             MaskCase{"*",
                                      {"a.rpt", "B.RPT", "c.rpt.bak", "d.rptx", "e.txt", "abcdef",
                                       ".dotfile.rpt", "sub/g.Rpt", "sub/deep/h.rpt"}},
                             MaskCase{"*.*",
                                      {"a.rpt", "B.RPT", "c.rpt.bak", "d.rptx", "e.txt", "abcdef",
                                       ".dotfile.rpt", "sub/g.Rpt", "sub/deep/h.rpt"}},
                             MaskCase{"*.bak", {"c.rpt.bak"}}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(FindFilesTest, FolderTextWithOrWithoutTrailingSeparatorGivesTheSamePaths) {
    TStringList without, with;
    FindFiles(&without, dir_.path(), "*.rpt", 1, 0);
    FindFiles(&with, dir_.path() + "/", "*.rpt", 1, 0);
    EXPECT_EQ(Items(without), Items(with));
    EXPECT_EQ(Sorted(with).count(P("sub/deep/h.rpt")), 1u);
}

TEST_F(FindFilesTest, SearchIsDepthFirst) {
    for (const char* name : {"sub2/i.rpt", "sub2/j.rpt", "sub2/deep/k.rpt", "sub/deep/l.rpt"}) {
        WriteFile(dir_ / name, name);
    }
    TStringList list;
    FindFiles(&list, dir_.path(), "*", 1, 0);
    const auto items = Items(list);
    // Everything below one folder is one unbroken run of the list.
    for (const char* folder : {"sub/", "sub/deep/", "sub2/", "sub2/deep/"}) {
        std::vector<long> at;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].starts_with(P(folder))) at.push_back(static_cast<long>(i));
        }
        ASSERT_FALSE(at.empty()) << folder;
        EXPECT_EQ(at.back() - at.front() + 1, static_cast<long>(at.size())) << folder;
    }
}

TEST_F(FindFilesTest, AppendsWithoutClearing) {
    TStringList list;
    list.Add("kept");
    FindFiles(&list, dir_.path(), "*.bak", 1, 0);
    EXPECT_EQ(Items(list), (std::vector<std::string>{"kept", P("c.rpt.bak")}));
}

TEST_F(FindFilesTest, FoldersOnlyListsUpperCasedNamesAtTopAndFilesBelow) {
    WriteFile(dir_ / "reports.rpt/x.rpt", "x");  // a folder whose name matches
    TStringList list;
    EXPECT_EQ(FindFiles(&list, dir_.path(), "*.rpt", 1, 1), 1);
    EXPECT_EQ(Sorted(list), (std::multiset<std::string>{"REPORTS.RPT", P("reports.rpt/x.rpt"),
                                                        P("sub/g.Rpt"), P("sub/deep/h.rpt")}));
}

TEST_F(FindFilesTest, WithoutRecursionTheMaskIsAlsoAWildcard) {
    TStringList list;
    EXPECT_EQ(FindFiles(&list, dir_.path(), "*.rpt", 0, 0), 1);
    EXPECT_EQ(Sorted(list),
              (std::multiset<std::string>{P("a.rpt"), P("B.RPT"), P(".dotfile.rpt")}));
}

TEST_F(FindFilesTest, LinkedFoldersAreNotSearchedButLinkedFilesAreListed) {
    TempDir outside;
    WriteFile(outside / "outside.rpt", "outside");
    ASSERT_EQ(::symlink(outside.path().c_str(), (dir_ / "sub/out-link").c_str()), 0);
    ASSERT_EQ(::symlink("..", (dir_ / "sub/deep/loop").c_str()), 0);  // a loop
    ASSERT_EQ(::symlink("../a.rpt", (dir_ / "sub/linked.rpt").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (dir_ / "sub/dangling.rpt").c_str()), 0);
    TStringList list;
    EXPECT_EQ(FindFiles(&list, dir_.path(), "*.rpt", 1, 0), 1);
    const auto found = Sorted(list);
    EXPECT_EQ(found.count(P("sub/linked.rpt")), 1u);
    EXPECT_EQ(found.count(P("sub/dangling.rpt")), 1u);
    EXPECT_EQ(found.count(outside / "outside.rpt"), 0u);
    EXPECT_EQ(found.count(P("sub/out-link/outside.rpt")), 0u);
    EXPECT_EQ(found.size(), 9u);
}

TEST_F(FindFilesTest, UnreadableSubfolderIsPassedOverAndTheRestListed) {
    WriteFile(dir_ / "locked/secret.rpt", "secret");
    ASSERT_EQ(::chmod((dir_ / "locked").c_str(), 0), 0);
    test_tree::WithoutAccessOverride ordinaryUser;
    if (!ordinaryUser.active()) GTEST_SKIP() << "cannot give up the power to ignore permissions";
    TStringList list;
    EXPECT_EQ(FindFiles(&list, dir_.path(), "*.rpt", 1, 0), 1);
    EXPECT_EQ(list.Count(), 7);
    EXPECT_EQ(Sorted(list).count(P("locked/secret.rpt")), 0u);
}

TEST(FindFiles, NoListOrNoFolderAnswersZeroAndAMissingFolderOne) {
    TempDir dir;
    TStringList list;
    EXPECT_EQ(FindFiles(nullptr, dir.path(), "*.rpt", 1, 0), 0);
    EXPECT_EQ(FindFiles(&list, "", "*.rpt", 1, 0), 0);
    EXPECT_EQ(FindFiles(&list, dir / "missing", "*.rpt", 1, 0), 1);
    EXPECT_EQ(list.Count(), 0);
}

}  // namespace
