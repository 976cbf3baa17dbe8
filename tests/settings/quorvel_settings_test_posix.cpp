// Where the settings object looks for the INI file on POSIX systems.
#include <gtest/gtest.h>

#include "platform/system_folders.h"
#include "settings/quorvel_settings.h"

namespace {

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
