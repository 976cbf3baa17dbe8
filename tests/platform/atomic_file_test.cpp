/*
 * Tests the whole-file read and the stamp-guarded replacement that every platform shares.
 * ReadWholeFile fills a buffer and a FileStamp, and the stamp must equal what StatFile reports. It
 * answers false for a missing file and throws an Exception naming the path for any other failure.
 * ReplaceFileContents returns the new file's stamp, or false when a stamp handed in no longer
 * matches the file. Whether it succeeds or fails, only the target name is left in the folder. A
 * fault hook lets a test make it fail once the temporary copy is written.
 */
#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/test_seams.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

TEST(ReadWholeFile, ReadsUpToTheLimitAndRefusesMore) {
    TempDir dir;
    const auto path = dir.Path() / "f";
    // Five bytes with a NUL in the middle: the pointer-and-length constructor keeps the NUL, so
    // the read must be byte-exact rather than stop at it.
    WriteFile(path, std::string("ab\0cd", 5));
    std::string bytes;
    FileStamp stamp;
    // A limit equal to the size (5) is accepted; the next call's limit of 4 is one byte short and
    // is refused.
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
    TempDir dir;
    // Preset to "old" to show that a missing file clears the buffer rather than leaving its old
    // content.
    std::string bytes = "old";
    FileStamp stamp;
    EXPECT_FALSE(ReadWholeFile((dir.Path() / "missing").string(), 100, bytes, stamp));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(stamp.exists);
    EXPECT_FALSE(StatFile((dir.Path() / "missing").string()).exists);

    // A folder.
    try {
        ReadWholeFile(dir.path(), 100, bytes, stamp);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message.find(dir.path()), std::string::npos) << e.Message;
    }
}

TEST(ReplaceFileContents, CreatesOrReplacesAndLeavesNoTemporaryFile) {
    TempDir dir;
    const auto path = dir.Path() / "f.ini";
    const auto created = ReplaceFileContents(path.string(), "one");
    ASSERT_TRUE(created);
    EXPECT_EQ(ReadFile(path), "one");
    EXPECT_EQ(*created, StatFile(path.string()));

    ASSERT_TRUE(ReplaceFileContents(path.string(), "two"));
    EXPECT_EQ(ReadFile(path), "two");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"f.ini"});
}

TEST(ReplaceFileContents, DoesNotReplaceAFileThatChangedSinceItsStamp) {
    TempDir dir;
    const auto path = dir.Path() / "f.ini";
    WriteFile(path, "mine");
    const FileStamp stamp = StatFile(path.string());
    WriteFile(path, "theirs!");
    // The stamp predates the second write. "mine" and "theirs!" differ in length (4 and 7 bytes),
    // so the stamps differ even where file times are coarse.
    EXPECT_FALSE(ReplaceFileContents(path.string(), "ours", &stamp));
    EXPECT_EQ(ReadFile(path), "theirs!");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"f.ini"});

    // A stamp taken now matches the file, so the same replacement goes through.
    const FileStamp now = StatFile(path.string());
    EXPECT_TRUE(ReplaceFileContents(path.string(), "ours", &now));
    EXPECT_EQ(ReadFile(path), "ours");
}

TEST(ReplaceFileContents, FailuresNameTheFileAndKeepTheOriginal) {
    TempDir dir;
    // The folder is gone: nothing can be created there.
    const auto gone = (dir.Path() / "gone" / "f.ini").string();
    try {
        ReplaceFileContents(gone, "x");
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message.find(gone), std::string::npos) << e.Message;
    }
    // A folder where the file should be.
    fs::create_directory(dir.Path() / "sub");
    EXPECT_THROW(ReplaceFileContents((dir.Path() / "sub").string(), "x"), Exception);

    const auto path = dir.Path() / "f.ini";
    WriteFile(path, "original");
    // The hook runs with the temporary file's path once it is written; throwing there makes the
    // replacement fail just before the rename.
    SetReplaceFaultHookForTesting([](const AnsiString& temp) {
        EXPECT_EQ(ReadFile(temp), "replacement");  // complete before the rename
        throw Exception("injected");
    });
    EXPECT_THROW(ReplaceFileContents(path.string(), "replacement"), Exception);
    // Cleared so that later tests replace files without the injected failure.
    SetReplaceFaultHookForTesting(nullptr);
    EXPECT_EQ(ReadFile(path), "original");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"f.ini", "sub"}));
}

}  // namespace
