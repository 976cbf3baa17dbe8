/*
 * Checks the folder helpers. FileIsPresent and FolderIsPresent answer 1 or 0 for a path, and
 * CreateFolderPath and CreateFolderPathStepwise make every missing folder of a path and answer 1
 * or 0. Each test works in its own TempDir. ScopedCurrentDir puts the current folder back when it
 * leaves scope, which the relative-path cases need. The creation table runs once per method
 * through a bool parameter, so both methods must agree on it.
 */
#include "fsutil/folder_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/path.h"
#include "support/temp_dir.h"

namespace {

using test_support::Exists;
using test_support::PathOf;
using test_support::ScopedCurrentDir;
using test_support::TempDir;
using test_support::WriteFile;

bool IsFolder(const std::string& path) {
    return std::filesystem::is_directory(PathOf(path));
}

// One byte longer than the platform accepts.
constexpr std::size_t kTooLong = kMaxPathLength + 1;

// A path of exactly `length` bytes below `dir`, made of 200-byte components.
std::string PathOfLength(const std::string& dir, std::size_t length) {
    std::string path = dir;
    while (path.size() < length) {
        path += kPathSeparator;
        path += std::string(std::min<std::size_t>(200, length - path.size()), 'd');
        // Example: with a 10-byte dir and length 212, the separator makes 11 bytes and 200 'd's
        // make 211. One byte is left, which the next pass would fill with a lone separator, so an
        // "e" takes it instead.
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
    const std::filesystem::path before = std::filesystem::current_path();
    EXPECT_EQ(FolderIsPresent(dir.path()), 1);
    EXPECT_EQ(FolderIsPresent(dir.path() + kPathSeparator), 1);
    EXPECT_EQ(FolderIsPresent(dir / "file"), 0);
    EXPECT_EQ(FolderIsPresent(dir / "missing"), 0);
    EXPECT_EQ(FolderIsPresent(""), 0);
    // The path is never made; the helper must just answer 0 for a path longer than kMaxPathLength.
    EXPECT_EQ(FolderIsPresent(PathOfLength(dir.path(), kTooLong + 10)), 0);
    {
        ScopedCurrentDir in(dir.path());
        EXPECT_EQ(FolderIsPresent("."), 1);
        EXPECT_EQ(FolderIsPresent("file"), 0);
    }
    // Shows that ScopedCurrentDir put back the starting folder, so later tests see the same
    // current folder.
    EXPECT_EQ(std::filesystem::current_path(), before);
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
    // A fresh folder for each case, holding the file and the existing folder that the in-the-way
    // and already-there rows use.
    TempDir dir;
    WriteFile(dir / "file", "f");
    ASSERT_TRUE(std::filesystem::create_directory(PathOf(dir / "existing")));
    const std::string path = dir / c.relative;
    EXPECT_EQ(Create(path), c.expected);
    EXPECT_EQ(IsFolder(path), c.expected == 1);
    // The file must keep its content, so neither method replaces a file standing where a folder is
    // wanted.
    EXPECT_EQ(test_support::ReadFile(dir / "file"), "f");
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
        // Gives names such as Stepwise_Nested or Whole_FileInTheWay; the case names hold only
        // letters, so they stay valid test names.
        return std::string(std::get<0>(info.param) ? "Stepwise_" : "Whole_") +
               std::get<1>(info.param).name;
    });

TEST(CreateFolderPath, RefusesEmptyRelativeAndOverlongPaths) {
    TempDir dir;
    ScopedCurrentDir in(dir.path());
    EXPECT_EQ(CreateFolderPath(""), 0);
    // CreateFolderPath accepts only absolute paths; the relative one fails and makes nothing in
    // the current folder.
    EXPECT_EQ(CreateFolderPath("relative/path"), 0);
    EXPECT_FALSE(Exists(dir / "relative"));
    const std::string tooLong = PathOfLength(dir.path(), kTooLong);
    EXPECT_EQ(CreateFolderPath(tooLong), 0);
    // The first component is dir, a separator and 200 bytes, so its length is dir.size() + 201;
    // its absence shows the length is refused before any folder is made.
    EXPECT_FALSE(Exists(tooLong.substr(0, dir.path().size() + 201)));
}

TEST(CreateFolderPathStepwise, OverlongPathFailsAndCreatesNothing) {
    TempDir dir;
    const std::string tooLong = PathOfLength(dir.path(), kTooLong);
    EXPECT_EQ(CreateFolderPathStepwise(tooLong), 0);
    EXPECT_FALSE(Exists(tooLong.substr(0, dir.path().size() + 201)));
    EXPECT_EQ(CreateFolderPathStepwise(""), 0);
}

TEST(CreateFolderPathStepwise, AbsoluteStaysAbsoluteAndRelativeIsBelowTheCurrentFolder) {
    TempDir target, elsewhere;
    ScopedCurrentDir in(elsewhere.path());
    EXPECT_EQ(CreateFolderPathStepwise(target / "a/b"), 1);
    EXPECT_TRUE(IsFolder(target / "a/b"));
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
    // Unlike CreateFolderPath, the stepwise method takes a relative path and builds it below the
    // current folder.
    EXPECT_EQ(CreateFolderPathStepwise("rel/sub"), 1);
    EXPECT_TRUE(IsFolder(elsewhere / "rel/sub"));
}

TEST(IsLegacyWindows, IsNeverTrueHere) {
    EXPECT_EQ(IsLegacyWindows(), 0);
}

}  // namespace
