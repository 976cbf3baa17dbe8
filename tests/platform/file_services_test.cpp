#include "platform/file_services.h"

#include <gtest/gtest.h>

#include "platform/move_fixture.h"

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
    EXPECT_EQ(error, "opendir(" + dir / "missing" + "): No such file or directory");
    EXPECT_TRUE(entries.empty());
}

TEST(FileServices, OpeningAndReadingRefuseFolders) {
    TempDir dir;
    WriteFile(dir / "file", "0123456789");
    EXPECT_TRUE(FileCanBeOpened(dir / "file", false, nullptr));
    EXPECT_FALSE(FileCanBeOpened(dir.path(), false, nullptr));
    EXPECT_FALSE(FileCanBeOpened(dir / "missing", false, nullptr));
    EXPECT_FALSE(FileCanBeOpened("", false, nullptr));

    EXPECT_TRUE(FileCanBeOpened(dir / "created", true, nullptr));
    EXPECT_EQ(ReadFile(dir / "created"), "");

    char buffer[4];
    EXPECT_EQ(ReadFileHead(dir / "file", buffer, sizeof buffer), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(ReadFileHead(dir / "created", buffer, sizeof buffer), 0);
    EXPECT_EQ(ReadFileHead(dir.path(), buffer, sizeof buffer), -1);
    EXPECT_EQ(ReadFileHead(dir / "missing", buffer, sizeof buffer), -1);
}

TEST(FileServices, MakeFolderTellsCreatedFromPresentFromFailed) {
    TempDir dir;
    WriteFile(dir / "file", "f");
    AnsiString error;
    EXPECT_EQ(MakeFolder(dir / "new", &error), MakeFolderResult::kCreated);
    EXPECT_EQ(MakeFolder(dir / "new", &error), MakeFolderResult::kAlreadyThere);
    EXPECT_EQ(MakeFolder(dir / "file", &error), MakeFolderResult::kFailed);
    EXPECT_EQ(error, "mkdir(" + dir / "file" + "): File exists");
    EXPECT_EQ(MakeFolder(dir / "no/parent", &error), MakeFolderResult::kFailed);
}

TEST_P(MoveFileNoReplaceTest, AllNamesTakenLeavesEverythingAsItWas) {
    WriteFile(from_ / "x", "moving");
    WriteFile(To("x"), "taken 1");
    WriteFile(To("x.2"), "taken 2");
    const Snapshot before = Both();
    AnsiString destination, error;
    EXPECT_FALSE(
        MoveFileNoReplace(from_ / "x", Candidates(to_->path(), "x", 2), &destination, &error));
    EXPECT_EQ(error, "rename(" + To("x") + "): File exists");
    EXPECT_EQ(Both(), before);
}

TEST_P(MoveFileNoReplaceTest, ANameTakenWhileMovingIsNotReplaced) {
    WriteFile(from_ / "x", "moving");
    const std::string latecomer = To("x");
    // The first candidate is free when asked for, and taken just after.
    const DestinationNamer candidates = Candidates(to_->path(), "x");
    const DestinationNamer racing = [&](int attempt) {
        AnsiString name = candidates(attempt);
        if (attempt == 1) WriteFile(latecomer, "arrived meanwhile");
        return name;
    };
    AnsiString destination, error;
    ASSERT_TRUE(MoveFileNoReplace(from_ / "x", racing, &destination, &error)) << error;
    EXPECT_EQ(destination, To("x.2"));
    EXPECT_EQ(ReadFile(latecomer), "arrived meanwhile");
    EXPECT_EQ(ReadFile(To("x.2")), "moving");
}

TEST_P(MoveFileNoReplaceTest, MissingSourceFails) {
    AnsiString destination, error;
    EXPECT_FALSE(
        MoveFileNoReplace(from_ / "gone", Candidates(to_->path(), "gone"), &destination, &error));
    EXPECT_NE(error.find("(" + from_ / "gone" + "): No such file or directory"), std::string::npos)
        << error;
    EXPECT_TRUE(Both().empty());
}

INSTANTIATE_TEST_SUITE_P(SameAndOtherFileSystem, MoveFileNoReplaceTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Across" : "Within"; });

}  // namespace
