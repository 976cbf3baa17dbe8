// Path texts a user types, made absolute from the current folder on POSIX:
// a relative text gets the current folder in front and stays as typed.
#include <gtest/gtest.h>

#include "platform/system_folders.h"
#include "support/temp_dir.h"

namespace {

using test_support::ScopedCurrentDir;
using test_support::TempDir;

TEST(FullPathText, PutsTheCurrentFolderBeforeARelativeTextOnly) {
    TempDir dir;
    const ScopedCurrentDir cd(dir.path());
    const std::string current = CurrentFolder();
    ASSERT_FALSE(current.empty());
    EXPECT_EQ(FullPathText("Data/"), current + "/Data/");
    EXPECT_EQ(FullPathText("../x/./Data. /"), current + "/../x/./Data. /");
    EXPECT_EQ(FullPathText("/srv/Data/"), "/srv/Data/");
    EXPECT_EQ(FullPathText(""), "");
    // A backslash is a character of a name here, not a separator or a root.
    EXPECT_EQ(FullPathText("\\Reports\\Data\\"), current + "/\\Reports\\Data\\");
}

TEST(FullPathText, AddsNoSecondSeparatorAtTheRoot) {
    const ScopedCurrentDir cd("/");
    EXPECT_EQ(FullPathText("Data/"), "/Data/");
}

}  // namespace
