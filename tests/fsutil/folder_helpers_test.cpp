#include "fsutil/folder_helpers.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fsutil/test_tree.h"

namespace {

using test_tree::Exists;
using test_tree::TempDir;
using test_tree::WriteFile;

bool IsFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Runs the test body in another current directory and puts the old one back.
class InFolder {
  public:
    explicit InFolder(const std::string& folder) : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~InFolder() { std::filesystem::current_path(saved_); }

  private:
    std::filesystem::path saved_;
};

// A path of exactly `length` bytes below `dir`, made of 200-byte components.
std::string PathOfLength(const std::string& dir, std::size_t length) {
    std::string path = dir;
    while (path.size() < length) {
        path += "/" + std::string(std::min<std::size_t>(200, length - path.size() - 1), 'd');
        if (path.size() + 1 == length) path += "e";  // never end on a lone separator
    }
    return path;
}

TEST(FileIsPresent, OpensFilesOnlyAndCreatesWhenAsked) {
    TempDir dir;
    WriteFile(dir / "file", "f");
    EXPECT_EQ(FileIsPresent(dir / "file", 0), 1);
    EXPECT_EQ(FileIsPresent(dir.path(), 0), 0);
    EXPECT_EQ(FileIsPresent(dir / "missing", 0), 0);
    EXPECT_FALSE(Exists(dir / "missing"));
    EXPECT_EQ(FileIsPresent("", 0), 0);
    EXPECT_EQ(FileIsPresent(dir / "made", 1), 1);
    EXPECT_TRUE(Exists(dir / "made"));
}

TEST(FolderIsPresent, AnswersForFoldersThatCanBeEntered) {
    TempDir dir;
    WriteFile(dir / "file", "f");
    ASSERT_EQ(::symlink(dir.path().c_str(), (dir / "link").c_str()), 0);
    const std::string before = std::filesystem::current_path();
    EXPECT_EQ(FolderIsPresent(dir.path()), 1);
    EXPECT_EQ(FolderIsPresent(dir.path() + "/"), 1);
    EXPECT_EQ(FolderIsPresent(dir / "link"), 1);
    EXPECT_EQ(FolderIsPresent(dir / "file"), 0);
    EXPECT_EQ(FolderIsPresent(dir / "missing"), 0);
    EXPECT_EQ(FolderIsPresent(""), 0);
    EXPECT_EQ(FolderIsPresent(PathOfLength(dir.path(), PATH_MAX + 10)), 0);
    {
        InFolder in(dir.path());
        EXPECT_EQ(FolderIsPresent("."), 1);
        EXPECT_EQ(FolderIsPresent("file"), 0);
    }
    EXPECT_EQ(std::filesystem::current_path(), before);
}

TEST(FolderHelpers, WhatMayNotBeEnteredOrReadIsNotPresent) {
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "shut").c_str(), 0600), 0);
    WriteFile(dir / "unreadable", "u");
    ASSERT_EQ(::chmod((dir / "unreadable").c_str(), 0200), 0);
    test_tree::WithoutAccessOverride ordinaryUser;
    if (!ordinaryUser.active()) GTEST_SKIP() << "cannot give up the power to ignore permissions";
    EXPECT_EQ(FolderIsPresent(dir / "shut"), 0);
    EXPECT_EQ(FileIsPresent(dir / "unreadable", 0), 0);
}

struct CreateCase {
    const char* name;
    std::string relative;  // below the temporary folder; "" for the cases built in the test
    int expected;
};

// CreateFolderPath and CreateFolderPathStepwise agree on every ordinary path.
class CreateFolder : public ::testing::TestWithParam<std::tuple<bool, CreateCase>> {
  protected:
    int Create(const std::string& path) {
        return std::get<0>(GetParam()) ? CreateFolderPathStepwise(path) : CreateFolderPath(path);
    }
};

TEST_P(CreateFolder, CreatesEveryMissingFolderOrFails) {
    const CreateCase& c = std::get<1>(GetParam());
    TempDir dir;
    WriteFile(dir / "file", "f");
    ASSERT_EQ(::mkdir((dir / "existing").c_str(), 0755), 0);
    const std::string path = dir / c.relative;
    EXPECT_EQ(Create(path), c.expected);
    EXPECT_EQ(IsFolder(path), c.expected == 1);
    EXPECT_EQ(test_tree::ReadFile(dir / "file"), "f");
}

INSTANTIATE_TEST_SUITE_P(
    BothMethods, CreateFolder,
    ::testing::Combine(::testing::Bool(),
                       ::testing::Values(CreateCase{"Existing", "existing", 1},
                                         CreateCase{"ExistingWithSeparator", "existing/", 1},
                                         CreateCase{"Nested", "a/b/c", 1},
                                         CreateCase{"NestedWithSeparator", "a/b/c/", 1},
                                         CreateCase{"RunsOfSeparators", "a//b///c", 1},
                                         CreateCase{"FileInTheWay", "file", 0},
                                         CreateCase{"FileInTheWayAbove", "file/sub", 0})),
    [](const auto& info) {
        return std::string(std::get<0>(info.param) ? "Stepwise_" : "Whole_") +
               std::get<1>(info.param).name;
    });

TEST(CreateFolderPath, RefusesEmptyRelativeAndOverlongPaths) {
    TempDir dir;
    InFolder in(dir.path());
    EXPECT_EQ(CreateFolderPath(""), 0);
    EXPECT_EQ(CreateFolderPath("relative/path"), 0);
    EXPECT_FALSE(Exists(dir / "relative"));
    const std::string tooLong = PathOfLength(dir.path(), PATH_MAX);
    EXPECT_EQ(CreateFolderPath(tooLong), 0);
    EXPECT_FALSE(Exists(tooLong.substr(0, dir.path().size() + 201)));
}

TEST(CreateFolderPathStepwise, OverlongPathFailsAndCreatesNothing) {
    TempDir dir;
    const std::string tooLong = PathOfLength(dir.path(), PATH_MAX);
    EXPECT_EQ(CreateFolderPathStepwise(tooLong), 0);
    EXPECT_FALSE(Exists(tooLong.substr(0, dir.path().size() + 201)));
    EXPECT_EQ(CreateFolderPathStepwise(""), 0);
}

TEST(CreateFolderPathStepwise, AbsoluteStaysAbsoluteAndRelativeIsBelowTheCurrentFolder) {
    TempDir target, elsewhere;
    InFolder in(elsewhere.path());
    EXPECT_EQ(CreateFolderPathStepwise(target / "a/b"), 1);
    EXPECT_TRUE(IsFolder(target / "a/b"));
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
    EXPECT_EQ(CreateFolderPathStepwise("rel/sub"), 1);
    EXPECT_TRUE(IsFolder(elsewhere / "rel/sub"));
}

TEST(IsLegacyWindows, IsNeverTrueHere) {
    EXPECT_EQ(IsLegacyWindows(), 0);
}

}  // namespace
