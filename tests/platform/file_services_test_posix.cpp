// File services against what only POSIX sets up here: symbolic and hard
// links, FIFOs, permission bits and times, and mounts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_services.h"
#include "platform/move_fixture.h"
#include "support/without_access_override.h"

namespace {

using test_support::Conserved;
using test_support::OtherFileSystemFolder;
using test_support::ReadFile;
using test_support::Snapshot;
using test_support::TakeSnapshot;
using test_support::TempDir;
using test_support::WriteFile;

const FolderEntry* Find(const std::vector<FolderEntry>& entries, const std::string& name) {
    for (const FolderEntry& entry : entries) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

TEST(ListFolder, TellsFoldersFromLinksToFoldersFromEverythingElse) {
    TempDir dir;
    WriteFile(dir / "file", "f");
    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("folder", (dir / "link-to-folder").c_str()), 0);
    ASSERT_EQ(::symlink("file", (dir / "link-to-file").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);
    ASSERT_EQ(::symlink("loop", (dir / "loop").c_str()), 0);

    std::vector<FolderEntry> entries;
    AnsiString error;
    ASSERT_TRUE(ListFolder(dir.path(), &entries, &error)) << error;

    struct Expected {
        const char* name;
        bool isFolder;
        bool isLinkToFolder;
    };
    const Expected expected[] = {{"file", false, false},          {"folder", true, false},
                                 {"link-to-folder", false, true}, {"link-to-file", false, false},
                                 {"dangling", false, false},      {"loop", false, false}};
    ASSERT_EQ(entries.size(), std::size(expected));  // "." and ".." are left out
    for (const Expected& e : expected) {
        const FolderEntry* entry = Find(entries, e.name);
        ASSERT_NE(entry, nullptr) << e.name;
        EXPECT_EQ(entry->isFolder, e.isFolder) << e.name;
        EXPECT_EQ(entry->isLinkToFolder, e.isLinkToFolder) << e.name;
    }
}

TEST(FileServices, ReadingAFifoWithoutWriterDoesNotHang) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.rpt").c_str(), 0644), 0);
    char buffer[16];
    EXPECT_LE(ReadFileHead(dir / "pipe.rpt", buffer, sizeof buffer), 0);
}

TEST(FileServices, SameFileMeansSameEntryNotSameTarget) {
    TempDir dir;
    WriteFile(dir / "a", "a");
    ASSERT_EQ(::link((dir / "a").c_str(), (dir / "hard").c_str()), 0);
    ASSERT_EQ(::symlink("a", (dir / "soft").c_str()), 0);
    EXPECT_TRUE(IsSameFile(dir / "a", dir / "a"));
    EXPECT_TRUE(IsSameFile(dir / "a", dir / "hard"));
    EXPECT_FALSE(IsSameFile(dir / "a", dir / "soft"));
    EXPECT_FALSE(IsSameFile(dir / "a", dir / "missing"));
}

// Moves that keep what only POSIX has: mode bits, nanosecond times, links.
class MoveFileNoReplacePosix : public MoveFileNoReplaceTest {};

TEST_P(MoveFileNoReplacePosix, MovesToTheFirstFreeNameAndKeepsModeAndTimes) {
    WriteFile(from_ / "x.rpt", "moving");
    ASSERT_EQ(::chmod((from_ / "x.rpt").c_str(), 0640), 0);
    const struct timespec times[2] = {{1000000000, 0}, {1200000000, 500}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (from_ / "x.rpt").c_str(), times, 0), 0);
    WriteFile(To("x.rpt"), "taken 1");
    WriteFile(To("x.rpt.2"), "taken 2");
    const Snapshot before = Both();

    AnsiString destination, error;
    ASSERT_TRUE(
        MoveFileNoReplace(from_ / "x.rpt", Candidates(to_->path(), "x.rpt"), &destination, &error))
        << error;
    EXPECT_EQ(destination, To("x.rpt.3"));
    EXPECT_EQ(ReadFile(To("x.rpt.3")), "moving");
    struct stat st;
    ASSERT_EQ(::stat(To("x.rpt.3").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 500);
    EXPECT_TRUE(Conserved(before, Both()));  // also: no temporary copy left behind
}

TEST_P(MoveFileNoReplacePosix, ALinkMovesAsTheLink) {
    WriteFile(from_ / "target", "target");
    ASSERT_EQ(::symlink("target", (from_ / "link.rpt").c_str()), 0);
    AnsiString destination, error;
    ASSERT_TRUE(MoveFileNoReplace(from_ / "link.rpt", Candidates(to_->path(), "link.rpt"),
                                  &destination, &error))
        << error;
    EXPECT_EQ(TakeSnapshot({to_->path()}), (Snapshot{{To("link.rpt"), "-> target"}}));
    EXPECT_EQ(TakeSnapshot({from_.path()}), (Snapshot{{from_ / "target", "target"}}));
}

INSTANTIATE_TEST_SUITE_P(SameAndOtherFileSystem, MoveFileNoReplacePosix, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Across" : "Within"; });

// Failures half-way through a move across file systems.
class CrossFileSystemFailure : public ::testing::Test {
  protected:
    void TearDown() override {
        SetCopyFaultAfterBytesForTesting(-1);
        if (mounted_) ::umount2(target_->path().c_str(), MNT_DETACH);
    }
    // A destination folder on a 64 KiB tmpfs, when this process may mount one.
    bool MountSmallFileSystem() {
        target_ = std::make_unique<TempDir>();
        mounted_ = ::mount("tmpfs", target_->path().c_str(), "tmpfs", 0, "size=64k") == 0;
        return mounted_;
    }

    TempDir source_;
    std::unique_ptr<TempDir> target_;
    bool mounted_ = false;
};

// A copy that fails half-way: on a full small tmpfs (when this process may
// mount one), and through the fault seam on another file system.
class CopyFailingHalfWay : public CrossFileSystemFailure,
                           public ::testing::WithParamInterface<bool> {};

TEST_P(CopyFailingHalfWay, KeepsTheSourceAndLeavesNoPart) {
    const bool smallFileSystem = GetParam();
    const std::string big(256 * 1024, 'r');
    WriteFile(source_ / "big.rpt", big);
    if (smallFileSystem) {
        if (!MountSmallFileSystem()) GTEST_SKIP() << "may not mount a tmpfs";
    } else {
        const std::string elsewhere = OtherFileSystemFolder();
        if (elsewhere.empty()) GTEST_SKIP() << "no other file system";
        target_ = std::make_unique<TempDir>(elsewhere);
        SetCopyFaultAfterBytesForTesting(100 * 1024);
    }
    AnsiString destination, error;
    EXPECT_FALSE(MoveFileNoReplace(source_ / "big.rpt", Candidates(target_->path(), "big.rpt"),
                                   &destination, &error));
    EXPECT_NE(error.find("write("), std::string::npos) << error;
    EXPECT_EQ(ReadFile(source_ / "big.rpt"), big);
    EXPECT_TRUE(TakeSnapshot({target_->path()}).empty());
}

INSTANTIATE_TEST_SUITE_P(CrossFileSystemFailure, CopyFailingHalfWay, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "DiskFull" : "FaultSeam"; });

TEST_F(CrossFileSystemFailure, SourceThatCannotBeDeletedKeepsOnlyTheSource) {
    const std::string elsewhere = OtherFileSystemFolder();
    if (elsewhere.empty()) GTEST_SKIP() << "no other file system";
    TempDir shm(elsewhere);
    WriteFile(shm / "locked/x.rpt", "stays");
    ASSERT_EQ(::chmod((shm / "locked").c_str(), 0555), 0);
    test_support::WithoutAccessOverride ordinaryUser;
    if (!ordinaryUser.active()) GTEST_SKIP() << "cannot give up the power to ignore permissions";
    AnsiString destination, error;
    EXPECT_FALSE(MoveFileNoReplace(shm / "locked/x.rpt", Candidates(source_.path(), "x.rpt"),
                                   &destination, &error));
    EXPECT_EQ(error, "unlink(" + shm / "locked/x.rpt" + "): Permission denied");
    EXPECT_EQ(ReadFile(shm / "locked/x.rpt"), "stays");
    EXPECT_TRUE(TakeSnapshot({source_.path()}).empty());
}

}  // namespace
