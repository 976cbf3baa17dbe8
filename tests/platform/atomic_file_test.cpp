#include "platform/atomic_file.h"
#include "platform/test_seams.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ini/ini_test_support.h"

namespace {

using namespace ini_test;

TEST(ReadWholeFile, ReadsUpToTheLimitAndRefusesMore) {
    TempFolder dir;
    const auto path = dir / "f";
    WriteBytes(path, std::string("ab\0cd", 5));
    std::string bytes;
    FileStamp stamp;
    ASSERT_TRUE(ReadWholeFile(path.string(), 5, bytes, stamp));
    EXPECT_EQ(bytes, std::string("ab\0cd", 5));
    EXPECT_TRUE(stamp.exists);
    EXPECT_EQ(stamp, StatFile(path.string()));

    try {
        ReadWholeFile(path.string(), 4, bytes, stamp);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message,
                  "read(" + path.string() + "): the file is larger than 4 bytes and is not read");
    }
}

TEST(ReadWholeFile, MissingFileIsNoErrorButOtherFailuresAre) {
    TempFolder dir;
    std::string bytes = "old";
    FileStamp stamp;
    EXPECT_FALSE(ReadWholeFile((dir / "missing").string(), 100, bytes, stamp));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(stamp.exists);
    EXPECT_FALSE(StatFile((dir / "missing").string()).exists);

    // A folder and a FIFO (which must not block waiting for a writer).
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    for (const char* name : {"", "fifo"}) {
        const auto path = (dir / name).string();
        try {
            ReadWholeFile(path, 100, bytes, stamp);
            FAIL() << "no exception for " << path;
        } catch (const Exception& e) {
            EXPECT_NE(e.Message.find(path), std::string::npos) << e.Message;
        }
    }
}

TEST(ReplaceFileContents, CreatesOrReplacesAndLeavesNoTemporaryFile) {
    TempFolder dir;
    const auto path = dir / "f.ini";
    const auto created = ReplaceFileContents(path.string(), "one");
    ASSERT_TRUE(created);
    EXPECT_EQ(ReadBytes(path), "one");
    EXPECT_EQ(*created, StatFile(path.string()));

    ASSERT_EQ(chmod(path.c_str(), 0751), 0);
    ASSERT_TRUE(ReplaceFileContents(path.string(), "two"));
    EXPECT_EQ(ReadBytes(path), "two");
    EXPECT_EQ(static_cast<int>(fs::status(path).permissions()), 0751);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"f.ini"});
}

TEST(ReplaceFileContents, FollowsSymbolicLinksEvenDanglingOnes) {
    TempFolder dir;
    fs::create_directories(dir / "a" / "b");
    WriteBytes(dir / "a" / "b" / "real.ini", "old");
    fs::create_symlink("b/real.ini", dir / "a" / "hop.ini");
    fs::create_symlink((dir / "a" / "hop.ini").string(), dir / "link.ini");
    ASSERT_TRUE(ReplaceFileContents((dir / "link.ini").string(), "new"));
    EXPECT_EQ(ReadBytes(dir / "a" / "b" / "real.ini"), "new");
    EXPECT_TRUE(fs::is_symlink(dir / "link.ini"));
    EXPECT_TRUE(fs::is_symlink(dir / "a" / "hop.ini"));

    fs::create_symlink("a/b/future.ini", dir / "dangling.ini");
    ASSERT_TRUE(ReplaceFileContents((dir / "dangling.ini").string(), "born"));
    EXPECT_EQ(ReadBytes(dir / "a" / "b" / "future.ini"), "born");
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.ini"));

    fs::create_symlink("loop.ini", dir / "loop.ini");
    EXPECT_THROW(ReplaceFileContents((dir / "loop.ini").string(), "x"), Exception);
}

TEST(ReplaceFileContents, DoesNotReplaceAFileThatChangedSinceItsStamp) {
    TempFolder dir;
    const auto path = dir / "f.ini";
    WriteBytes(path, "mine");
    const FileStamp stamp = StatFile(path.string());
    WriteBytes(path, "theirs!");
    EXPECT_FALSE(ReplaceFileContents(path.string(), "ours", &stamp));
    EXPECT_EQ(ReadBytes(path), "theirs!");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"f.ini"});

    const FileStamp now = StatFile(path.string());
    EXPECT_TRUE(ReplaceFileContents(path.string(), "ours", &now));
    EXPECT_EQ(ReadBytes(path), "ours");
}

TEST(ReplaceFileContents, FailuresNameTheFileAndKeepTheOriginal) {
    TempFolder dir;
    // The folder is gone: nothing can be created there.
    const auto gone = (dir / "gone" / "f.ini").string();
    try {
        ReplaceFileContents(gone, "x");
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message.find(gone), std::string::npos) << e.Message;
    }
    // A folder where the file should be.
    fs::create_directory(dir / "sub");
    EXPECT_THROW(ReplaceFileContents((dir / "sub").string(), "x"), Exception);

    const auto path = dir / "f.ini";
    WriteBytes(path, "original");
    SetReplaceFaultHookForTesting([](const AnsiString& temp) {
        EXPECT_EQ(ReadBytes(temp), "replacement");  // complete before the rename
        throw Exception("injected");
    });
    EXPECT_THROW(ReplaceFileContents(path.string(), "replacement"), Exception);
    SetReplaceFaultHookForTesting(nullptr);
    EXPECT_EQ(ReadBytes(path), "original");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"f.ini", "sub"}));
}

}  // namespace
