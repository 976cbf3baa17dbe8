// Where the settings object looks for the INI file on POSIX systems, where a
// folder may be called "C:" and a Windows folder can be laid out below the
// current folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system_folders.h"
#include "settings/quorvel_settings.h"
#include "settings_test_support.h"

namespace {

struct LocateCase {
    const char* name;
    std::vector<std::string> files;  // laid out below the current folder
    std::string windowsDir;
    std::string expected;
};

// Relative Windows folders are laid out in a temporary current folder, so
// both candidates of "C:/WINDOWS" can exist on demand.
TEST(QuorvelSettingsLocation, PrefersTheWindowsFolderThenItsRootFolder) {
    const std::vector<LocateCase> cases = {
        {"both present",
         {"C:/WINDOWS/Vek.ini", "C:/Marqueth/Vek.ini"},
         "C:/WINDOWS",
         "C:/WINDOWS/Vek.ini"},
        {"trailing separator", {"C:/WINDOWS/Vek.ini"}, "C:/WINDOWS/", "C:/WINDOWS/Vek.ini"},
        {"fallback", {"C:/Marqueth/Vek.ini"}, "C:/WINDOWS", "C:/Marqueth/Vek.ini"},
        {"fallback is not checked", {}, "C:/WINDOWS", "C:/Marqueth/Vek.ini"},
        {"drive root", {"D:/Vek.ini"}, "D:/", "D:/Vek.ini"},
        {"drive root fallback", {}, "D:/", "D:/Marqueth/Vek.ini"},
        {"deep folder cuts after the first separator", {}, "C:/a/b/c", "C:/Marqueth/Vek.ini"},
        {"no separator at all", {}, "WIN", "WIN/Marqueth/Vek.ini"},
        {"a folder named Vek.ini is no file",
         {"C:/WINDOWS/Vek.ini/x"},
         "C:/WINDOWS",
         "C:/Marqueth/Vek.ini"},
        {"no Windows folder", {}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const auto& file : c.files) WriteFile(dir / file, kMinimal);
        ScopedCurrentDir cwd(dir.path());
        EXPECT_EQ(LocateIniFile(c.windowsDir), c.expected);
    }
}

TEST(QuorvelSettingsLocation, AbsoluteFoldersFallBackToTheFileSystemRoot) {
    TempDir dir;
    EXPECT_EQ(LocateIniFile(dir / "WIN"), "/Marqueth/Vek.ini");
    WriteFile(dir / "WIN/Vek.ini", kMinimal);
    EXPECT_EQ(LocateIniFile(dir / "WIN"), dir / "WIN/Vek.ini");
}

TEST(QuorvelSettings, LoadsTheFoundFile) {
    TempDir dir;
    WriteFile(dir / "C:/Marqueth/Vek.ini", kMinimal);
    ScopedCurrentDir cwd(dir.path());
    CQuorvelSettings settings("C:/WINDOWS");
    EXPECT_EQ(settings.ErrorText, "");
    ASSERT_NE(settings.IniFile, nullptr);
    EXPECT_EQ(settings.IniFile->FileName(), "C:/Marqueth/Vek.ini");
    EXPECT_EQ(settings.Directories->DataDir, "D:/Quorvel/");
    EXPECT_EQ(settings.Directories->AppDir, "");
    EXPECT_EQ(settings.Colors->Background, "blue");
    EXPECT_EQ(settings.Vendor->VendorZip, 1234);
    EXPECT_EQ(settings.Options->AutoNumber, "");
}

TEST(QuorvelSettingsLocation, DefaultWindowsFolderIsEtc) {
    EXPECT_EQ(WindowsDirectory(), "/etc");
    const AnsiString found = LocateIniFile(WindowsDirectory());
    EXPECT_TRUE(found == "/etc/Vek.ini" || found == "/Marqueth/Vek.ini") << found;
    CQuorvelSettings settings;
    ASSERT_NE(settings.Directories, nullptr);
    if (settings.IniFile != nullptr) {
        EXPECT_EQ(settings.IniFile->FileName(), found);
    }
}

}  // namespace
