// Whole-file reading and replacement against what only POSIX sets up here:
// FIFOs, permission bits and symbolic links.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/atomic_file.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

// Opening a FIFO for reading blocks until a writer appears, so this test would hang if the read
// opened it as a plain file; it must throw, naming the path.
TEST(ReadWholeFile, AFifoIsRefusedWithoutWaitingForAWriter) {
    TempDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string bytes;
    FileStamp stamp;
    try {
        ReadWholeFile(fifo, 100, bytes, stamp);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message.find(fifo), std::string::npos) << e.Message;
    }
}

TEST(ReplaceFileContents, KeepsThePermissionBits) {
    TempDir dir;
    const std::string path = dir / "f.ini";
    WriteFile(path, "one");
    // 0751 gives owner, group and others three different sets of bits, so any bit the replacement
    // loses shows in the final comparison.
    ASSERT_EQ(chmod(path.c_str(), 0751), 0);
    ASSERT_TRUE(ReplaceFileContents(path, "two"));
    EXPECT_EQ(ReadFile(path), "two");
    EXPECT_EQ(static_cast<int>(fs::status(path).permissions()), 0751);
}

TEST(ReplaceFileContents, FollowsSymbolicLinksEvenDanglingOnes) {
    TempDir dir;
    fs::create_directories(dir.Path() / "a" / "b");
    WriteFile(dir.Path() / "a" / "b" / "real.ini", "old");
    // A chain of two links: link.ini holds an absolute path to a/hop.ini, whose relative target
    // b/real.ini is resolved from a/, not from the temporary folder.
    fs::create_symlink("b/real.ini", dir.Path() / "a" / "hop.ini");
    fs::create_symlink((dir.Path() / "a" / "hop.ini").string(), dir.Path() / "link.ini");
    ASSERT_TRUE(ReplaceFileContents((dir.Path() / "link.ini").string(), "new"));
    EXPECT_EQ(ReadFile(dir.Path() / "a" / "b" / "real.ini"), "new");
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "link.ini"));
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "a" / "hop.ini"));

    // The link's target does not exist yet; replacing through the link creates a/b/future.ini, and
    // the link stays a link.
    fs::create_symlink("a/b/future.ini", dir.Path() / "dangling.ini");
    ASSERT_TRUE(ReplaceFileContents((dir.Path() / "dangling.ini").string(), "born"));
    EXPECT_EQ(ReadFile(dir.Path() / "a" / "b" / "future.ini"), "born");
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "dangling.ini"));

    // A link to itself can never be resolved, so the replacement throws.
    fs::create_symlink("loop.ini", dir.Path() / "loop.ini");
    EXPECT_THROW(ReplaceFileContents((dir.Path() / "loop.ini").string(), "x"), Exception);
}

}  // namespace
