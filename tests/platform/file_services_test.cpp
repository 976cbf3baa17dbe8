/*
 * Checks the file services on behaviour that every platform shares: listing a folder, probing a
 * file and reading its head, making folders, renaming without replacing, and abandoning a copy
 * when a stop is requested. Each call reports through a result value plus an error text that names
 * the path at fault as "(path): ". The system's own wording is left to the per-platform tests. The
 * other-volume rename runs only where test_support finds a folder on another file system.
 */
#include "platform/file_services.h"

#include <gtest/gtest.h>

#include "support/file_snapshot.h"
#include "support/temp_dir.h"

namespace {

using test_support::ReadFile;
using test_support::Snapshot;
using test_support::TempDir;
using test_support::WriteFile;

TEST(ListFolder, MissingFolderFailsWithTheReason) {
    TempDir dir;
    std::vector<FolderEntry> entries;
    AnsiString error;
    EXPECT_FALSE(ListFolder(dir / "missing", &entries, &error));
    // The system's own wording is checked per system.
    EXPECT_NE(error.find("(" + dir / "missing" + "): "), std::string::npos) << error;
    EXPECT_TRUE(entries.empty());
}

TEST(FileServices, OpeningAndReadingRefuseFolders) {
    TempDir dir;
    WriteFile(dir / "file", "0123456789");
    EXPECT_TRUE(FileCanBeOpened(dir / "file", false, nullptr));
    EXPECT_FALSE(FileCanBeOpened(dir.path(), false, nullptr));
    EXPECT_FALSE(FileCanBeOpened(dir / "missing", false, nullptr));
    // An empty path is refused like a missing file.
    EXPECT_FALSE(FileCanBeOpened("", false, nullptr));

    EXPECT_TRUE(FileCanBeOpened(dir / "created", true, nullptr));
    EXPECT_EQ(ReadFile(dir / "created"), "");

    char buffer[4];
    // The buffer holds 4 of the file's 10 bytes, so the head is cut at 4 and still counts as read.
    FileHead head = ReadFileHead(dir / "file", buffer, sizeof buffer);
    EXPECT_EQ(head.status, HeadStatus::kRead);
    EXPECT_EQ(head.size, 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    // An empty file is read, not refused: status kRead with size 0.
    head = ReadFileHead(dir / "created", buffer, sizeof buffer);
    EXPECT_EQ(head.status, HeadStatus::kRead);
    EXPECT_EQ(head.size, 0u);
    EXPECT_EQ(ReadFileHead(dir.path(), buffer, sizeof buffer).status, HeadStatus::kNotAFile);
    EXPECT_EQ(ReadFileHead(dir / "missing", buffer, sizeof buffer).status, HeadStatus::kCannotOpen);
}

TEST(FileServices, MakeFolderTellsCreatedFromPresentFromFailed) {
    TempDir dir;
    WriteFile(dir / "file", "f");
    AnsiString error;
    EXPECT_EQ(MakeFolder(dir / "new", &error), MakeFolderResult::kCreated);
    EXPECT_EQ(MakeFolder(dir / "new", &error), MakeFolderResult::kAlreadyThere);
    EXPECT_EQ(MakeFolder(dir / "file", &error), MakeFolderResult::kFailed);
    EXPECT_NE(error.find("(" + dir / "file" + "): "), std::string::npos) << error;
    // A missing parent is not created, so this fails instead of making two levels.
    EXPECT_EQ(MakeFolder(dir / "no/parent", &error), MakeFolderResult::kFailed);
}

TEST(RenameNoReplace, TellsDoneTakenOtherVolumeAndWhichPathIsAtFault) {
    TempDir dir;
    WriteFile(dir / "a", "a");
    WriteFile(dir / "taken", "taken");
    AnsiString error;
    EXPECT_EQ(RenameNoReplace(dir / "a", dir / "taken", &error), RenameResult::kNameTaken);
    EXPECT_EQ(ReadFile(dir / "taken"), "taken");
    EXPECT_EQ(RenameNoReplace(dir / "a", dir / "b", &error), RenameResult::kDone);
    EXPECT_EQ(ReadFile(dir / "b"), "a");
    EXPECT_EQ(RenameNoReplace(dir / "gone", dir / "c", &error), RenameResult::kFailed);
    EXPECT_NE(error.find("(" + dir / "gone" + "): "), std::string::npos) << error;
    // The error names whichever path is at fault: above it was the missing source, here it is the
    // destination's missing folder.
    EXPECT_EQ(RenameNoReplace(dir / "b", dir / "no/such/folder", &error), RenameResult::kFailed);
    EXPECT_NE(error.find("(" + dir / "no/such/folder" + "): "), std::string::npos) << error;
    const std::string elsewhere = test_support::OtherFileSystemFolder();
    // Runs only where test_support finds a second file system; there the rename is refused as
    // kOtherVolume and the source stays in place.
    if (!elsewhere.empty()) {
        TempDir other(elsewhere);
        EXPECT_EQ(RenameNoReplace(dir / "b", other / "b", &error), RenameResult::kOtherVolume);
        EXPECT_EQ(ReadFile(dir / "b"), "a");
    }
}

}  // namespace

namespace {

// A copy whose stop was requested gives up before its next chunk: the target
// goes, the source stays as it was (readable by others once the copy is
// given up).
TEST(CopySourceStop, AStopAbandonsTheCopyAndRemovesTheTarget) {
    TempDir dir;
    const std::string content(200 * 1024, 'c');
    WriteFile(dir / "big.rpt", content);
    {
        StopToken stop;
        CopySource source;
        source.StopOn(&stop);
        AnsiString error;
        ASSERT_TRUE(source.Open(ByPath(dir / "big.rpt"), &error)) << error;
        FileStamp created;
        bool taken = false;
        ASSERT_TRUE(source.CreateTarget(ByPath(dir / "copy"), &created, &taken, &error)) << error;
        // The stop is requested after the target exists but before any byte is copied, so
        // FillTarget must give up and remove the target it made.
        stop.Request();
        EXPECT_FALSE(source.FillTarget(&error));
        EXPECT_EQ(error, "copy(" + dir / "big.rpt" + "): " + kStoppedReason);
        EXPECT_FALSE(test_support::Exists(dir / "copy"));
    }
    // Checked after the block, once the CopySource is gone, so the source is read with no copy
    // holding it.
    EXPECT_EQ(ReadFile(dir / "big.rpt"), content);
}

}  // namespace
