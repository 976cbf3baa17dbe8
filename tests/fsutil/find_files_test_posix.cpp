// The file search against what only POSIX sets up here: symbolic links and
// permission bits.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fsutil/find_files.h"
#include "fsutil/find_files_fixture.h"
#include "support/without_access_override.h"

namespace {

using test_support::TempDir;
using test_support::WriteFile;

TEST_F(FindFilesTest, LinkedFoldersAreNotSearchedButLinkedFilesAreListed) {
    TempDir outside;
    WriteFile(outside / "outside.rpt", "outside");
    ASSERT_EQ(::symlink(outside.path().c_str(), (dir_ / "sub/out-link").c_str()), 0);
    // The loop points back up at sub, so following folder links would search sub/deep over and
    // over.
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
    // Nine is the seven ExtensionKey files plus the two .rpt links, so nothing through out-link or
    // loop was listed; the dangling link is listed even though it leads nowhere.
    EXPECT_EQ(found.size(), 9u);
}

TEST_F(FindFilesTest, UnreadableSubfolderIsPassedOverAndTheRestListed) {
    WriteFile(dir_ / "locked/secret.rpt", "secret");
    ASSERT_EQ(::chmod((dir_ / "locked").c_str(), 0), 0);
    test_support::WithoutAccessOverride ordinaryUser;
    // Mode 0 was set first; if the power to ignore permissions cannot be dropped, the folder would
    // stay readable, so the test is skipped.
    if (!ordinaryUser.active()) GTEST_SKIP() << "cannot give up the power to ignore permissions";
    TStringList list;
    EXPECT_EQ(FindFiles(&list, dir_.path(), "*.rpt", 1, 0), 1);
    // Seven, as in ExtensionKey: the locked folder is passed over, and the search still answers 1.
    EXPECT_EQ(list.Count(), 7);
    EXPECT_EQ(Sorted(list).count(P("locked/secret.rpt")), 0u);
}

}  // namespace
