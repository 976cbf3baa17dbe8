// Path texts a user types, made absolute from the current folder on Windows:
// a text rooted without a drive takes the current folder's drive, a
// drive-relative text takes that drive's current folder, and every typed
// character stays as typed (trailing dots and blanks, "..", either separator).
#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>
#include <string>

#include "platform/system_folders.h"
#include "support/temp_dir.h"
#include "support/win32_files.h"

namespace {

using test_support::ScopedCurrentDir;
using test_support::win32::TempDir;

// `pattern` with "{cur}" as the current folder and "{drive}" as its drive.
std::string Filled(std::string pattern, const std::string& current) {
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{cur}", current},
                                     {"{drive}", current.substr(0, 2)}}) {
        for (std::size_t at; (at = pattern.find(key)) != std::string::npos;)
            pattern.replace(at, key.size(), value);
    }
    return pattern;
}

struct FullCase {
    const char* name;
    std::string typed;     // "{drive}" stands for the current folder's drive
    std::string expected;  // also "{cur}" for the current folder
};

void PrintTo(const FullCase& c, std::ostream* os) {
    *os << c.name;
}

class Win32FullPathText : public ::testing::TestWithParam<FullCase> {};

TEST_P(Win32FullPathText, AddsOnlyWhatTheTextLeavesToTheCurrentFolder) {
    TempDir dir;
    const ScopedCurrentDir cd(dir.path());
    ASSERT_GE(dir.path().size(), 3u);
    ASSERT_EQ(dir.path()[1], ':');
    const std::string& current = dir.path();
    const std::string typed = Filled(GetParam().typed, current);
    EXPECT_EQ(FullPathText(typed), Filled(GetParam().expected, current)) << typed;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Win32FullPathText,
    ::testing::Values(
        FullCase{"Empty", "", ""}, FullCase{"Relative", "Data\\", "{cur}\\Data\\"},
        FullCase{"RelativeWithSlashes", "Reports/Data/", "{cur}\\Reports/Data/"},
        FullCase{"RootedWithBackslashes", "\\Reports\\Data\\", "{drive}\\Reports\\Data\\"},
        FullCase{"RootedWithSlashes", "/Reports/Data/", "{drive}/Reports/Data/"},
        FullCase{"RootedMixed", "/Reports\\Data/", "{drive}/Reports\\Data/"},
        FullCase{"TrailingDotsAndBlanksStay", "Data. .\\x. ", "{cur}\\Data. .\\x. "},
        FullCase{"DotsAreNotResolved", "..\\.\\Data\\..\\x", "{cur}\\..\\.\\Data\\..\\x"},
        FullCase{"RootedTrailingDotsStay", "\\Data..", "{drive}\\Data.."},
        FullCase{"DriveRelativeOnTheCurrentDrive", "{drive}Data. ", "{cur}\\Data. "},
        FullCase{"DriveAloneIsItsCurrentFolder", "{drive}", "{cur}"},
        FullCase{"FullWithBackslashes", "C:\\Reports\\Data\\", "C:\\Reports\\Data\\"},
        FullCase{"FullWithSlashes", "C:/Reports/Data/", "C:/Reports/Data/"},
        FullCase{"Share", "\\\\server\\share\\Data\\", "\\\\server\\share\\Data\\"},
        FullCase{"ShareWithSlashes", "//server/share/Data/", "//server/share/Data/"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Win32FullPathTextAtARoot, AddsNoSecondSeparator) {
    TempDir dir;
    const std::string root = dir.path().substr(0, 3);
    const ScopedCurrentDir cd(root);
    EXPECT_EQ(FullPathText("Data\\"), root + "Data\\");
    EXPECT_EQ(FullPathText("/Data/"), root.substr(0, 2) + "/Data/");
    EXPECT_EQ(FullPathText(root.substr(0, 2) + "Data"), root + "Data");
}

TEST(Win32FullPathTextOnAnotherDrive, TakesThatDrivesCurrentFolder) {
    TempDir dir;
    const ScopedCurrentDir cd(dir.path());
    // Wine shows the build machine's root as drive Z:; elsewhere any other
    // drive that exists will do.
    char other = 0;
    const DWORD drives = GetLogicalDrives();
    for (char letter = 'Z'; letter >= 'D' && other == 0; --letter) {
        if ((drives & (1u << (letter - 'A'))) != 0 && letter != dir.path()[0]) other = letter;
    }
    if (other == 0) GTEST_SKIP() << "no second drive";
    const std::string drive = std::string(1, other) + ":";
    wchar_t full[MAX_PATH];
    const std::wstring wideDrive(drive.begin(), drive.end());
    const DWORD n = GetFullPathNameW(wideDrive.c_str(), MAX_PATH, full, nullptr);
    ASSERT_GT(n, 0u);
    std::string folder = test_support::win32::Utf8(std::wstring(full, n));
    if (folder.back() != '\\') folder += '\\';
    EXPECT_EQ(FullPathText(drive + "Data. "), drive + folder.substr(2) + "Data. ");
}

}  // namespace
