// The account's private files on Windows: the state folder in the local
// application data folder, and a file refused once it has a second name.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/private_file.h"
#include "support/win32_files.h"

namespace {

using test_support::win32::Literal;

// The returned path ends in a backslash, which lets the next test build file paths by plain
// concatenation.
TEST(Win32PrivateFile, TheStateFolderIsTheAccountsOwn) {
    OwnedFolder folder;
    AnsiString path, error;
    ASSERT_EQ(OpenStateFolder(true, &folder, &path, &error), PrivateResult::kOpened) << error;
    EXPECT_TRUE(path.ends_with("\\rptscan\\")) << path;
    EXPECT_TRUE(folder.held());
}

TEST(Win32PrivateFile, AFileWithASecondNameIsRefused) {
    OwnedFolder state;
    AnsiString statePath, error;
    ASSERT_EQ(OpenStateFolder(true, &state, &statePath, &error), PrivateResult::kOpened) << error;
    // The process id keeps this name apart from that of another run using the same state folder at
    // once.
    const std::string name = "test-" + std::to_string(GetCurrentProcessId()) + ".journal";
    const std::string path = statePath + name;
    PrivateFile file;
    ASSERT_EQ(file.Open(state.get(), name, path, PrivateFile::Mode::kCreateNew, &error),
              PrivateResult::kOpened)
        << error;
    ASSERT_TRUE(file.Append("one line\n", &error)) << error;
    file.Close();
    // kCreateNew on a name that now exists does not open it, reporting kMissing instead.
    EXPECT_EQ(file.Open(state.get(), name, path, PrivateFile::Mode::kCreateNew, &error),
              PrivateResult::kMissing);
    ASSERT_EQ(file.Open(state.get(), name, path, PrivateFile::Mode::kRead, &error),
              PrivateResult::kOpened)
        << error;
    file.Close();

    // A hard link gives the file a second name, so the kRead open that just succeeded must now
    // fail with the error text checked below.
    ASSERT_TRUE(CreateHardLinkW(Literal(statePath + "second-" + name).c_str(),
                                Literal(path).c_str(), nullptr));
    EXPECT_EQ(file.Open(state.get(), name, path, PrivateFile::Mode::kRead, &error),
              PrivateResult::kFailed);
    EXPECT_EQ(error, "CreateFile(" + path + "): it has more than one name (a hard link)");
    // Both names are removed so no test file stays in the state folder.
    DeleteFileW(Literal(statePath + "second-" + name).c_str());
    DeleteFileW(Literal(path).c_str());
}

}  // namespace
