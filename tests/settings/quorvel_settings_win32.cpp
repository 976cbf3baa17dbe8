// Where the settings object finds Vek.ini on Windows: in the real Windows
// folder (the Wine prefix's C:\windows under Wine), else in Marqueth at the
// root of that folder's drive.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/system_folders.h"
#include "settings/quorvel_settings.h"
#include "win32_test_tree.h"

namespace {

using win32_test::Exists;
using win32_test::ReadFile;
using win32_test::TempDir;
using win32_test::WriteFile;

std::string SystemWindowsFolder() {
    wchar_t buffer[MAX_PATH];
    const UINT n = GetWindowsDirectoryW(buffer, MAX_PATH);
    return n > 0 && n < MAX_PATH ? win32_test::Utf8(std::wstring(buffer, n)) : std::string();
}

TEST(Win32SettingsLocation, TheWindowsFolderIsTheSystemsOwn) {
    const std::string windows = SystemWindowsFolder();
    ASSERT_FALSE(windows.empty());
    EXPECT_EQ(WindowsDirectory(), windows);
}

// The product's own INI files, written for the test and removed afterwards.
class Win32ProductIni : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string windows = SystemWindowsFolder();
        ASSERT_GE(windows.size(), 3u);
        first_ = windows + (windows.back() == '\\' ? "" : "\\") + "Vek.ini";
        fallbackFolder_ = windows.substr(0, 3) + "Marqueth";
        fallback_ = fallbackFolder_ + "\\Vek.ini";
        if (Exists(first_) || Exists(fallback_)) {
            GTEST_SKIP() << "the product's INI file is installed here; it is left alone";
        }
        madeFallbackFolder_ = !Exists(fallbackFolder_);
    }
    void TearDown() override {
        if (first_.empty() || IsSkipped()) return;
        DeleteFileW(win32_test::Literal(first_).c_str());
        DeleteFileW(win32_test::Literal(fallback_).c_str());
        if (madeFallbackFolder_) RemoveDirectoryW(win32_test::Literal(fallbackFolder_).c_str());
    }

    std::string first_, fallback_, fallbackFolder_;
    bool madeFallbackFolder_ = false;
};

TEST_F(Win32ProductIni, WindowsFolderFirstThenMarquethAtTheDriveRoot) {
    {
        CQuorvelSettings settings;
        EXPECT_EQ(settings.IniFile, nullptr);
        EXPECT_EQ(settings.ErrorText, "The specified INI file DOES NOT exist.");
    }

    const std::string fallbackText = "[Directories]\r\nDataDir=D:\\Fallback\r\n";
    WriteFile(fallback_, fallbackText);
    {
        CQuorvelSettings settings;
        ASSERT_NE(settings.IniFile, nullptr) << settings.ErrorText;
        EXPECT_EQ(settings.IniFile->FileName(), fallback_);
        EXPECT_EQ(settings.ErrorText, "");
        EXPECT_EQ(settings.Directories->DataDir, "D:\\Fallback");
    }

    const std::string firstText = "[Directories]\r\nDataDir=C:\\Product\r\n";
    WriteFile(first_, firstText);
    {
        CQuorvelSettings settings;
        ASSERT_NE(settings.IniFile, nullptr) << settings.ErrorText;
        EXPECT_EQ(settings.IniFile->FileName(), first_);
        EXPECT_EQ(settings.Directories->DataDir, "C:\\Product");
    }
    // Loading and closing changes neither file.
    EXPECT_EQ(ReadFile(first_), firstText);
    EXPECT_EQ(ReadFile(fallback_), fallbackText);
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
