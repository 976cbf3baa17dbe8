// File services against what only POSIX sets up here: symbolic and hard
// links, FIFOs, permission bits and times, and mounts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "platform/file_services.h"
#include "platform/test_seams.h"
#include "support/file_snapshot.h"
#include "support/temp_dir.h"
#include "support/without_access_override.h"

namespace {

using test_support::Conserved;
using test_support::OtherFileSystemFolder;
using test_support::ReadFile;
using test_support::Snapshot;
using test_support::TakeSnapshot;
using test_support::TempDir;
using test_support::WriteFile;

// Searches linearly by exact name and returns nullptr when no entry has it; the caller asserts
// against that.
const FolderEntry* Find(const std::vector<FolderEntry>& entries, const std::string& name) {
    for (const FolderEntry& entry : entries) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

// Six entries of five kinds. Only the real folder counts as a folder, and only a link whose target
// is a folder counts as a link to a folder. A link to a file, a dangling link and a link to itself
// are neither, and the listing must not fail on the last two.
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

// With no writer, opening the FIFO for reading would block; the head read must report kNotAFile
// instead of waiting.
TEST(FileServices, ReadingAFifoWithoutWriterDoesNotHang) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.rpt").c_str(), 0644), 0);
    char buffer[16];
    EXPECT_EQ(ReadFileHead(dir / "pipe.rpt", buffer, sizeof buffer).status, HeadStatus::kNotAFile);
}

// A hard link is the same file under a second name, so it matches. A symbolic link is an entry of
// its own, so it does not match, even though it leads to a.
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

TEST(RenameNoReplace, AReadOnlyDestinationIsNamedInTheError) {
    TempDir dir;
    WriteFile(dir / "x", "x");
    // 0555 lets no one add entries to out, so renaming into it is refused for any user who is
    // bound by permissions.
    ASSERT_EQ(::mkdir((dir / "out").c_str(), 0555), 0);
    // Root ignores permission bits. This object gives that power up for its lifetime, and the test
    // skips where it cannot.
    test_support::WithoutAccessOverride ordinaryUser;
    if (!ordinaryUser.active()) GTEST_SKIP() << "cannot give up the power to ignore permissions";
    AnsiString error;
    EXPECT_EQ(RenameNoReplace(dir / "x", dir / "out/x", &error), RenameResult::kFailed);
    EXPECT_EQ(error, "rename(" + dir / "out/x" + "): Permission denied");
}

class CopySourceTest : public ::testing::Test {
  protected:
    // -1 turns the injected copy fault off, so a test that set it cannot leak it into the next
    // one.
    void TearDown() override { SetCopyFaultAfterBytesForTesting(-1); }
    // Opens `from` and makes its copy `to`, filled; false on any failure.
    bool Copy(CopySource& source, const std::string& from, const std::string& to) {
        FileStamp created;
        bool taken = false;
        // Each step runs only if the one before succeeded; error_ keeps the text of the first
        // failure.
        return source.Open(ByPath(from), &error_) &&
               source.CreateTarget(ByPath(to), &created, &taken, &error_) &&
               source.FillTarget(&error_);
    }
    TempDir dir_;
    AnsiString error_;
};

TEST_F(CopySourceTest, CopiesContentModeOwnerAndTimesThenDeletesTheSource) {
    WriteFile(dir_ / "x.rpt", "moving");
    ASSERT_EQ(::chmod((dir_ / "x.rpt").c_str(), 0640), 0);
    // times[0] is the access time and times[1] the modification time; the 500 nanoseconds check
    // that sub-second precision survives the copy.
    const struct timespec times[2] = {{1000000000, 0}, {1200000000, 500}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / "x.rpt").c_str(), times, 0), 0);
    // Only root may give a file another owner, so ownership is set and checked only then.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown((dir_ / "x.rpt").c_str(), 1234, 5678), 0);
    }
    CopySource source;
    ASSERT_TRUE(Copy(source, dir_ / "x.rpt", dir_ / "copy")) << error_;
    // The order of a move: the copy is filled, the source is confirmed unchanged, and only then is
    // it deleted.
    ASSERT_TRUE(source.Unchanged(&error_)) << error_;
    ASSERT_TRUE(source.DeleteSource(&error_)) << error_;
    EXPECT_FALSE(test_support::Exists(dir_ / "x.rpt"));
    EXPECT_EQ(ReadFile(dir_ / "copy"), "moving");
    struct stat st;
    ASSERT_EQ(::stat((dir_ / "copy").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 500);
    if (root) {
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
    }
}

TEST_F(CopySourceTest, ATakenTargetNameIsReportedAndKept) {
    WriteFile(dir_ / "x", "moving");
    WriteFile(dir_ / "taken", "taken");
    CopySource source;
    ASSERT_TRUE(source.Open(ByPath(dir_ / "x"), &error_)) << error_;
    FileStamp created;
    bool taken = false;
    EXPECT_FALSE(source.CreateTarget(ByPath(dir_ / "taken"), &created, &taken, &error_));
    EXPECT_TRUE(taken);
    EXPECT_EQ(ReadFile(dir_ / "taken"), "taken");
}

TEST_F(CopySourceTest, AFileOpenForWritingIsNotCopied) {
    WriteFile(dir_ / "live.rpt", "being written");
    // O_WRONLY makes this descriptor a writer; Open must refuse a source that some program holds
    // open for writing.
    const int writer = ::open((dir_ / "live.rpt").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(writer, 0);
    CopySource source;
    const bool opened = source.Open(ByPath(dir_ / "live.rpt"), &error_);
    ::close(writer);
    // The descriptor was closed just above, before any check, so it is released whatever the
    // checks find.
    EXPECT_FALSE(opened);
    EXPECT_EQ(error_,
              "copy(" + dir_ / "live.rpt" + "): another program has the file open for writing");
}

TEST_F(CopySourceTest, AWriterArrivingDuringTheCopyIsSeenAndLetThrough) {
    WriteFile(dir_ / "x.rpt", "first version");
    CopySource source;
    ASSERT_TRUE(Copy(source, dir_ / "x.rpt", dir_ / "copy")) << error_;
    // Another program opens it for writing: it waits while the copy holds
    // the file, and goes on once the copy is given up.
    std::thread writer([&] { std::ofstream(dir_ / "x.rpt", std::ios::app) << " and more"; });
    ::usleep(100 * 1000);
    // The 100 ms sleep gives the writer time to start its open before Unchanged looks at the
    // source.
    EXPECT_FALSE(source.Unchanged(&error_));
    // Joined only after Unchanged, because the writer cannot finish while the copy still holds the
    // file.
    writer.join();
    EXPECT_NE(error_.find("copy(" + dir_ / "x.rpt" + "): "), std::string::npos) << error_;
    EXPECT_EQ(ReadFile(dir_ / "x.rpt"), "first version and more");
}

TEST_F(CopySourceTest, ALinkIsCopiedAsTheLink) {
    ASSERT_EQ(::symlink("somewhere", (dir_ / "link.rpt").c_str()), 0);
    CopySource source;
    ASSERT_TRUE(Copy(source, dir_ / "link.rpt", dir_ / "copy")) << error_;
    ASSERT_TRUE(source.DeleteSource(&error_)) << error_;
    // The snapshot shows the copy as a link to the same target and shows no source, so the link
    // itself was copied and deleted, not the file it names.
    EXPECT_EQ(TakeSnapshot({dir_.path()}), (Snapshot{{dir_ / "copy", "-> somewhere"}}));
}

TEST_F(CopySourceTest, AFailedCopyLeavesNoTarget) {
    WriteFile(dir_ / "big.rpt", std::string(256 * 1024, 'r'));
    // The fault fires after 100 KiB of the 256 KiB file, during the fill.
    SetCopyFaultAfterBytesForTesting(100 * 1024);
    CopySource source;
    EXPECT_FALSE(Copy(source, dir_ / "big.rpt", dir_ / "copy"));
    // The injected fault reports as EIO and is named against the target being written.
    EXPECT_EQ(error_, "write(" + dir_ / "copy" + "): Input/output error");
    EXPECT_FALSE(test_support::Exists(dir_ / "copy"));
    // The source keeps all 256 KiB even though its copy failed.
    EXPECT_EQ(ReadFile(dir_ / "big.rpt").size(), 256u * 1024);
}

TEST(FileServices, ErrorsCarryTheSystemsWording) {
    TempDir dir;
    WriteFile(dir / "file", "f");
    std::vector<FolderEntry> entries;
    AnsiString error;
    EXPECT_FALSE(ListFolder(dir / "missing", &entries, &error));
    // Unlike the shared test, this one compares the exact POSIX wording after "call(path): ".
    EXPECT_EQ(error, "opendir(" + dir / "missing" + "): No such file or directory");
    EXPECT_EQ(MakeFolder(dir / "file", &error), MakeFolderResult::kFailed);
    EXPECT_EQ(error, "mkdir(" + dir / "file" + "): File exists");
}

}  // namespace
