/*
 * Checks FindFiles, which appends matching paths to a TStringList. It answers 1 when it ran and 0
 * when it had no list or no folder. Each test searches the fixture's folder. With the fourth
 * argument 1, the mask works as a case-blind key found inside names through subfolders, though not
 * inside dot-folders. With it 0, the mask is a wildcard over the top folder only, and a fifth
 * argument of 1 lists matching folders.
 */
#include "fsutil/find_files.h"

#include <gtest/gtest.h>

#include "fsutil/find_files_fixture.h"
#include "platform/path.h"

namespace {

using test_support::TempDir;
using test_support::WriteFile;

// One row of the mask table: name becomes the test name, and each expected entry is joined to the
// folder through P before comparing.
struct MaskCase {
    const char* name;
    const char* mask;
    std::vector<const char*> expected;  // relative to the folder
};

class FindFilesMask : public FindFilesTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(FindFilesMask, ListsEveryFileWhoseNameContainsTheKey) {
    TStringList list;
    EXPECT_EQ(FindFiles(&list, dir_.path(), GetParam().mask, 1, 0), 1);
    std::multiset<std::string> expected;
    // Search order is not fixed here, so both sides are multisets; a file listed twice would still
    // fail.
    for (const char* name : GetParam().expected) expected.insert(P(name));
    EXPECT_EQ(Sorted(list), expected);
}

// Star and StarDotStar expect the same nine files, so "*.*" also lists abcdef, which has no full
// stop; .hidden/f.rpt is missing from both.
INSTANTIATE_TEST_SUITE_P(Masks, FindFilesMask,
                         ::testing::Values(
                             // Containment of ".RPT", any letter case, never below a dot-folder.
                             MaskCase{"ExtensionKey",
                                      "*.rpt",
                                      {"a.rpt", "B.RPT", "c.rpt.bak", "d.rptx", ".dotfile.rpt",
                                       "sub/g.Rpt", "sub/deep/h.rpt"}},
                             // Without a full stop the whole mask is the key.
                             MaskCase{"NoFullStop", "ABC", {"abcdef"}},
                             MaskCase{"Star",
                                      "*",
                                      {"a.rpt", "B.RPT", "c.rpt.bak", "d.rptx", "e.txt", "abcdef",
                                       ".dotfile.rpt", "sub/g.Rpt", "sub/deep/h.rpt"}},
                             MaskCase{"StarDotStar",
                                      "*.*",
                                      {"a.rpt", "B.RPT", "c.rpt.bak", "d.rptx", "e.txt", "abcdef",
                                       ".dotfile.rpt", "sub/g.Rpt", "sub/deep/h.rpt"}},
                             MaskCase{"SecondExtension", "*.bak", {"c.rpt.bak"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FindFilesTest, FolderTextWithOrWithoutTrailingSeparatorGivesTheSamePaths) {
    TStringList without, with;
    FindFiles(&without, dir_.path(), "*.rpt", 1, 0);
    // Appending a separator must not double it: the two lists match entry for entry, and h.rpt
    // appears under its single-separator path.
    FindFiles(&with, dir_.path() + kPathSeparator, "*.rpt", 1, 0);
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
        // ASSERT rather than EXPECT, since front() and back() below need at least one entry.
        ASSERT_FALSE(at.empty()) << folder;
        // A run is unbroken when its first and last indices span exactly its count: 4,5,6 gives
        // 6-4+1 = 3, the size, while 4,5,8 gives 5, not 3.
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
    // WriteFile makes reports.rpt a folder holding x.rpt.
    WriteFile(dir_ / "reports.rpt/x.rpt", "x");  // a folder whose name matches
    TStringList list;
    EXPECT_EQ(FindFiles(&list, dir_.path(), "*.rpt", 1, 1), 1);
    // Top-level files such as a.rpt are absent. At the top only matching folders appear, as bare
    // upper-cased names, and below it matching files appear as full paths; sub does not match but
    // is still searched.
    EXPECT_EQ(Sorted(list), (std::multiset<std::string>{"REPORTS.RPT", P("reports.rpt/x.rpt"),
                                                        P("sub/g.Rpt"), P("sub/deep/h.rpt")}));
}

TEST_F(FindFilesTest, WithoutRecursionTheMaskIsAlsoAWildcard) {
    TStringList list;
    EXPECT_EQ(FindFiles(&list, dir_.path(), "*.rpt", 0, 0), 1);
    // c.rpt.bak and d.rptx drop out, so the whole name must fit the mask, and no subfolder is
    // entered.
    EXPECT_EQ(Sorted(list),
              (std::multiset<std::string>{P("a.rpt"), P("B.RPT"), P(".dotfile.rpt")}));
}

TEST(FindFiles, NoListOrNoFolderAnswersZeroAndAMissingFolderOne) {
    TempDir dir;
    TStringList list;
    EXPECT_EQ(FindFiles(nullptr, dir.path(), "*.rpt", 1, 0), 0);
    EXPECT_EQ(FindFiles(&list, "", "*.rpt", 1, 0), 0);
    // A folder that does not exist still answers 1 but adds nothing.
    EXPECT_EQ(FindFiles(&list, dir / "missing", "*.rpt", 1, 0), 1);
    EXPECT_EQ(list.Count(), 0);
}

}  // namespace
