// Where the settings object finds Vek.ini on Windows: in the real Windows
// folder (the Wine prefix's C:\windows under Wine), else in Marqueth at the
// root of that folder's drive.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/system_folders.h"
#include "settings/quorvel_settings.h"
#include "support/win32_files.h"

namespace {

using test_support::win32::Exists;
using test_support::win32::ReadFile;
using test_support::win32::TempDir;
using test_support::win32::WriteFile;

std::string SystemWindowsFolder() {
    wchar_t buffer[MAX_PATH];
    const UINT n = GetWindowsDirectoryW(buffer, MAX_PATH);
    return n > 0 && n < MAX_PATH ? test_support::win32::Utf8(std::wstring(buffer, n))
                                 : std::string();
}

TEST(Win32SettingsLocation, TheWindowsFolderIsTheSystemsOwn) {
    const std::string windows = SystemWindowsFolder();
    ASSERT_FALSE(windows.empty());
    EXPECT_EQ(WindowsDirectory(), windows);
}

// The product's INI file in the system's Windows folder, written for the test
// and removed afterwards. (The fallback is only located here, never written:
// C:\Marqueth\Vek.ini is where every test on drive C without a Vek.ini of its
// own would look, and tests run side by side.)
class Win32ProductIni : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string windows = SystemWindowsFolder();
        ASSERT_GE(windows.size(), 3u);
        first_ = windows + (windows.back() == '\\' ? "" : "\\") + "Vek.ini";
        fallback_ = windows.substr(0, 3) + "Marqueth\\Vek.ini";
        if (Exists(first_) || Exists(fallback_)) {
            GTEST_SKIP() << "the product's INI file is installed here; it is left alone";
        }
        ours_ = true;
    }
    void TearDown() override {
        if (ours_) DeleteFileW(test_support::win32::Literal(first_).c_str());
    }

    std::string first_, fallback_;
    bool ours_ = false;  // no INI file was there: the test may write and remove one
};

TEST_F(Win32ProductIni, WindowsFolderFirstThenMarquethAtTheDriveRoot) {
    EXPECT_EQ(LocateIniFile(WindowsDirectory()), fallback_);
    {
        CQuorvelSettings settings;
        EXPECT_EQ(settings.IniFile, nullptr);
        EXPECT_EQ(settings.ErrorText, "The specified INI file DOES NOT exist.");
    }

    const std::string text = "[Directories]\r\nDataDir=C:\\Product\r\n";
    WriteFile(first_, text);
    EXPECT_EQ(LocateIniFile(WindowsDirectory()), first_);
    {
        CQuorvelSettings settings;
        ASSERT_NE(settings.IniFile, nullptr) << settings.ErrorText;
        EXPECT_EQ(settings.IniFile->FileName(), first_);
        EXPECT_EQ(settings.ErrorText, "");
        EXPECT_EQ(settings.Directories->DataDir, "C:\\Product");
    }
    // Loading and closing leaves the file as it was.
    EXPECT_EQ(ReadFile(first_), text);
}

TEST(Win32SettingsLocation, EitherSeparatorEndsTheWindowsFolder) {
    TempDir dir;
    const std::string windows = dir / "WINDOWS";
    const std::string root = dir.path().substr(0, 3);  // "C:\"
    EXPECT_EQ(LocateIniFile(windows), root + "Marqueth\\Vek.ini");
    WriteFile(windows + "\\Vek.ini", "[Directories]\r\n");
    EXPECT_EQ(LocateIniFile(windows), windows + "\\Vek.ini");
    EXPECT_EQ(LocateIniFile(windows + "\\"), windows + "\\Vek.ini");
    EXPECT_EQ(LocateIniFile(windows + "/"), windows + "/Vek.ini");
    // The drive root is cut after the first separator of either kind.
    EXPECT_EQ(LocateIniFile("C:/NoSuchWindows"), "C:/Marqueth\\Vek.ini");
}

}  // namespace
