// Replacing a file's contents on Windows: the file keeps its attributes, and
// a file another program holds open is left whole with the system's reason.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/atomic_file.h"
#include "platform/os_error.h"
#include "support/win32_files.h"

namespace {

using test_support::win32::Attributes;
using test_support::win32::Literal;
using test_support::win32::ReadFile;
using test_support::win32::TempDir;
using test_support::win32::WriteFile;

// Lists the entries under the temporary folder relative to it. Adding one to the folder's length
// drops both its path and the separator, so "C:\T\Vek.ini" under "C:\T" (4 characters) becomes
// "Vek.ini".
std::vector<std::string> Names(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& [path, content] : test_support::win32::TakeSnapshot({dir.path()})) {
        names.push_back(path.substr(dir.path().size() + 1));
    }
    return names;
}

TEST(Win32ReplaceFileContents, KeepsTheFilesAttributes) {
    TempDir dir;
    const std::string path = dir / "Vek.ini";
    WriteFile(path, "old");
    // Hidden is set so the test can see that the replaced file still carries the attribute.
    ASSERT_TRUE(SetFileAttributesW(Literal(path).c_str(), FILE_ATTRIBUTE_HIDDEN));
    const std::optional<FileStamp> stamp = ReplaceFileContents(path, "new");
    ASSERT_TRUE(stamp.has_value());
    EXPECT_EQ(ReadFile(path), "new");
    EXPECT_NE(Attributes(path) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(*stamp, StatFile(path));
    EXPECT_EQ(Names(dir), std::vector<std::string>{"Vek.ini"});
}

TEST(Win32ReplaceFileContents, AFileHeldOpenWithoutDeleteSharingStaysWhole) {
    TempDir dir;
    const std::string path = dir / "Vek.ini";
    WriteFile(path, "old");
    // The sharing flags leave out FILE_SHARE_DELETE, so while this handle is open the file cannot
    // be renamed over or deleted, and the replacement must fail.
    const HANDLE other =
        CreateFileW(Literal(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    try {
        ReplaceFileContents(path, "new");
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        // OsErrorText with an empty path gives "op(): " followed by the reason; cutting those 6
        // characters leaves only the system's wording for the sharing violation.
        const std::string reason = OsErrorText("op", "", ERROR_SHARING_VIOLATION).substr(6);
        EXPECT_NE(e.Message.find("(" + path + "): "), std::string::npos) << e.Message;
        EXPECT_TRUE(e.Message.ends_with(reason)) << e.Message;
    }
    // Closed before the checks so that the file can be read back and listed.
    CloseHandle(other);
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"Vek.ini"});
}

}  // namespace
