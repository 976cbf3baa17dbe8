// Folder helpers against what only POSIX sets up here: symbolic links and
// permission bits.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fsutil/folder_helpers.h"
#include "support/temp_dir.h"
#include "support/without_access_override.h"

namespace {

using test_support::TempDir;
using test_support::WriteFile;

TEST(FolderIsPresent, FollowsALinkToAFolder) {
    TempDir dir;
    // The link sits inside the folder it points to, so it leads to a folder that can be entered.
    ASSERT_EQ(::symlink(dir.path().c_str(), (dir / "link").c_str()), 0);
    EXPECT_EQ(FolderIsPresent(dir / "link"), 1);
}

TEST(FolderHelpers, WhatMayNotBeEnteredOrReadIsNotPresent) {
    TempDir dir;
    // Mode 0600 has no execute bit, so the folder cannot be entered; 0200 lets the file be written
    // but not read.
    ASSERT_EQ(::mkdir((dir / "shut").c_str(), 0600), 0);
    WriteFile(dir / "unreadable", "u");
    ASSERT_EQ(::chmod((dir / "unreadable").c_str(), 0200), 0);
    test_support::WithoutAccessOverride ordinaryUser;
    if (!ordinaryUser.active()) GTEST_SKIP() << "cannot give up the power to ignore permissions";
    // Both answer 0 once permissions apply: a path that exists but cannot be entered or read
    // counts as not present.
    EXPECT_EQ(FolderIsPresent(dir / "shut"), 0);
    EXPECT_EQ(FileIsPresent(dir / "unreadable", 0), 0);
}

}  // namespace
