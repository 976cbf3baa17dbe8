// The settings object on real INI files in temporary folders.
#include "settings/quorvel_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/path.h"
#include "settings_test_support.h"
#include "support/native_text.h"

namespace {

using test_support::Native;

// A folder at the length limit still yields a candidate: Vek.ini is absent in this relative
// folder, so the result is the fallback built from the text up to the first separator plus
// Marqueth/Vek.ini. One more character makes LocateIniFile return an empty name, and the
// constructor then reports the same invalid-filename message as an empty folder.
TEST(QuorvelSettingsLocation, PathsBeyondThePlatformLimitCountAsNone) {
    // The longest Windows folder whose Vek.ini still fits, terminator included.
    const std::string longest =
        Native("w/") + std::string(kMaxPathLength - std::string("/Vek.ini").size() - 2, 'w');
    EXPECT_EQ(LocateIniFile(longest), Native("w/Marqueth/Vek.ini"));
    EXPECT_EQ(LocateIniFile(longest + "w"), "");
    CQuorvelSettings settings(longest + "w");
    EXPECT_EQ(settings.ErrorText, "The INI filename supplied is invalid or empty.");
}

// One load outcome. hasAccessor tells whether IniFile is still set after construction. A file that
// exists but is rejected keeps its accessor, and only a missing file leaves IniFile null.
struct StateCase {
    const char* name;
    const char* content;  // nullptr: no file
    std::string errorText;
    bool hasAccessor;
};

// A file counts as valid when it has a [Directories] section, even one with no keys. "[Directory]"
// does not match that name, and an empty file is rejected like a file that has only other
// sections.
TEST(QuorvelSettings, ErrorTextNamesTheStepThatFailed) {
    const std::vector<StateCase> cases = {
        {"loaded", kMinimal, "", true},
        {"only Directories, no keys", "[Directories]\n", "", true},
        {"no file", nullptr, "The specified INI file DOES NOT exist.", false},
        {"no Directories section", "[Colors]\nBackground=blue\n[Directory]\nDataDir=x\n",
         "The specified INI file DOES NOT appear to be valid.", true},
        {"empty file", "", "The specified INI file DOES NOT appear to be valid.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.content != nullptr) WriteFile(dir / "WIN/Vek.ini", c.content);
        CQuorvelSettings settings(dir / "WIN");
        EXPECT_EQ(settings.ErrorText, c.errorText);
        EXPECT_EQ(settings.IniFile != nullptr, c.hasAccessor);
        // Background and DataDir are both in the rejected content, so empty values show that no
        // section was read after the check failed.
        if (!c.errorText.empty()) {
            // Nothing is read from a file that was not accepted.
            EXPECT_EQ(settings.Colors->Background, "");
            EXPECT_EQ(settings.Directories->DataDir, "");
        }
    }
}

// With no folder there is no file name and no accessor, and WriteAll has nothing to flush, so it
// returns 0.
TEST(QuorvelSettings, EmptyWindowsFolderGivesNoFileName) {
    CQuorvelSettings settings("");
    EXPECT_EQ(settings.ErrorText, "The INI filename supplied is invalid or empty.");
    EXPECT_EQ(settings.IniFile, nullptr);
    EXPECT_EQ(settings.WriteAll(), 0);
}

// Growing the file to one byte past 16 MiB makes the accessor fail while loading. The message
// keeps the fixed prefix followed by the exception text, which names the file, and the accessor is
// dropped.
TEST(QuorvelSettings, AnAccessorFailureDuringLoadIsReported) {
    TempDir dir;
    WriteFile(dir / "WIN/Vek.ini", "[Directories]\n");
    std::filesystem::resize_file(dir / "WIN/Vek.ini", 16 * 1024 * 1024 + 1);
    CQuorvelSettings settings(dir / "WIN");
    const std::string prefix =
        "The following exception occurred while trying to load the specified INI file:\n\n";
    EXPECT_EQ(settings.ErrorText.substr(0, prefix.size()), prefix);
    EXPECT_NE(settings.ErrorText.find("Vek.ini"), std::string::npos) << settings.ErrorText;
    EXPECT_EQ(settings.IniFile, nullptr);
}

// An accessor on the real file whose reads of one section fail.
class FailingSectionIni : public TIniFile {
  public:
    using TIniFile::TIniFile;
    AnsiString ReadString(const AnsiString& section, const AnsiString& key,
                          const AnsiString& def) override {
        // Exception is the class that a section's Read catches, so this throw becomes a section
        // message and does not escape ReadAll.
        if (section == "Colors" && key == "TextColor") throw Exception("bad sector");
        return TIniFile::ReadString(section, key, def);
    }
};

// The file is rewritten after a clean load, and the accessor is swapped for one on the new
// content, so ReadAll rereads fresh values. In Colors, Background is read before TextColor fails.
// WarningColor comes after the failing key and keeps its held empty value from the first load, not
// the file's "x".
TEST(QuorvelSettings, ASectionThatFailsToReadKeepsItsOwnMessage) {
    TempDir dir;
    WriteFile(dir / "WIN/Vek.ini", "[Directories]\nDataDir=old\n[Colors]\nBackground=blue\n");
    CQuorvelSettings settings(dir / "WIN");
    ASSERT_EQ(settings.ErrorText, "");
    WriteFile(dir / "WIN/Vek.ini",
              "[Directories]\nDataDir=new\n[Colors]\nBackground=red\nWarningColor=x\n");
    // Replaces the loaded accessor with the failing one on the same path.
    delete settings.IniFile;
    settings.IniFile = new FailingSectionIni(dir / "WIN/Vek.ini");

    // ReadAll still returns 1, and the settings-level ErrorText stays empty. The failure is
    // recorded only in the Colors section.
    EXPECT_EQ(settings.ReadAll(), 1);
    EXPECT_EQ(settings.ErrorText, "");
    EXPECT_EQ(settings.Colors->ErrorText,
              "The following exception occurred while reading the Colors section: bad sector");
    EXPECT_EQ(settings.Colors->Background, "red");
    EXPECT_EQ(settings.Colors->WarningColor, "");
    EXPECT_EQ(settings.Directories->DataDir, "new");  // sections after it are still read
    EXPECT_EQ(settings.Directories->ErrorText, "");
}

// Covers both an accepted full file and a rejected one with comments and spaced values. Loading
// and destroying the object must not rewrite, reformat or replace either file.
TEST(QuorvelSettings, DestructionWithoutChangesLeavesTheFileUntouched) {
    const std::vector<std::string> contents = {
        ReadFile(SettingsTestData("full.ini")),
        "; rejected: no Directories\n[Colors]\nBackground = blue ; odd\n",
    };
    for (const auto& content : contents) {
        TempDir dir;
        const std::string file = dir / "WIN/Vek.ini";
        WriteFile(file, content);
        const FileStamp stamp = StatFile(file);
        {
            CQuorvelSettings settings(dir / "WIN");
            ASSERT_NE(settings.IniFile, nullptr);
        }
        EXPECT_EQ(ReadFile(file), content);
        EXPECT_EQ(StatFile(file), stamp);  // not even replaced by a copy
        // Exactly one entry remains in the folder, so no temporary or backup file is left beside
        // Vek.ini.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "WIN"),
                                std::filesystem::directory_iterator()),
                  1);
    }
}

// Only Directories is flagged. Colors is changed in memory but stays unflagged, so WriteAll skips
// it and the file keeps Background=blue.
TEST(QuorvelSettings, WriteAllWritesOnlyModifiedSections) {
    TempDir dir;
    const std::string file = dir / "WIN/Vek.ini";
    WriteFile(file, kMinimal);
    {
        CQuorvelSettings settings(dir / "WIN");
        ASSERT_EQ(settings.ErrorText, "");
        settings.Directories->DataDir = "E:/Elsewhere/";
        settings.Directories->Modified = 1;
        settings.Colors->Background = "not written";
        // Destroying the object afterwards must not write Colors either, which the reload below
        // confirms.
        ASSERT_EQ(settings.WriteAll(), 1);
        EXPECT_EQ(settings.Directories->Modified, 0);
    }
    const std::string written = ReadFile(file);
    EXPECT_NE(written.find("DataDir=E:/Elsewhere/\r\n"), std::string::npos) << written;
    // A flagged section writes every key, so ExeDrive, which is absent from kMinimal, appears with
    // an empty value. Lines end in CRLF.
    EXPECT_NE(written.find("ExeDrive=\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("Background=blue\r\n"), std::string::npos) << written;

    CQuorvelSettings reloaded(dir / "WIN");
    EXPECT_EQ(reloaded.Directories->DataDir, "E:/Elsewhere/");
    EXPECT_EQ(reloaded.Colors->Background, "blue");
}

// Writing every writable section back with the values just read changes no
// byte of the file.
TEST(QuorvelSettings, WritingBackWhatWasReadKeepsTheFileByteForByte) {
    // Uses full.ini, whose formatting the writer must reproduce exactly.
    TempDir dir;
    const std::string file = dir / "WIN/Vek.ini";
    const std::string content = ReadFile(SettingsTestData("full.ini"));
    WriteFile(file, content);
    {
        CQuorvelSettings settings(dir / "WIN");
        ASSERT_EQ(settings.ErrorText, "");
        // Flags every section. After WriteAll, only sections with kSectionIsWritable have their
        // flag cleared, and the others keep 1 because they are not written.
        settings.ForEachSection([](auto* section) { section->Modified = 1; });
        EXPECT_EQ(settings.WriteAll(), 1);
        settings.ForEachSection([](auto* section) {
            using Section = std::remove_pointer_t<decltype(section)>;
            EXPECT_EQ(section->Modified, kSectionIsWritable<Section> ? 0 : 1)
                << Section::KeyTable.section;
        });
    }
    EXPECT_EQ(ReadFile(file), content);
}

// A section write stops at the first key the accessor refuses. AppDir comes before DataDir in key
// order and is written, DataDir keeps its old value, and ImageDir, a later key, never reaches the
// file.
TEST(QuorvelSettings, ASectionWriteFailureStaysWithTheSection) {
    TempDir dir;
    const std::string file = dir / "WIN/Vek.ini";
    WriteFile(file, kMinimal);
    CQuorvelSettings settings(dir / "WIN");
    settings.Directories->AppDir = "C:/App/";
    settings.Directories->DataDir = "two\nlines";  // the accessor refuses to break the file
    settings.Directories->Modified = 1;
    settings.Mouse->MouseRClick = 2;
    settings.Mouse->Modified = 1;

    // WriteAll goes on with the remaining sections and still returns 1. Directories keeps its flag
    // and its own message, while Mouse is written and its flag is cleared.
    EXPECT_EQ(settings.WriteAll(), 1);
    EXPECT_EQ(settings.ErrorText, "");
    const std::string prefix =
        "The following exception occurred while writing the Directories section: ";
    EXPECT_EQ(settings.Directories->ErrorText.substr(0, prefix.size()), prefix);
    EXPECT_GT(settings.Directories->ErrorText.size(), prefix.size());
    EXPECT_EQ(settings.Directories->Modified, 1);
    EXPECT_EQ(settings.Mouse->Modified, 0);

    const std::string written = ReadFile(file);
    EXPECT_NE(written.find("AppDir=C:/App/\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("DataDir=D:/Quorvel/\r\n"), std::string::npos) << written;
    EXPECT_EQ(written.find("ImageDir"), std::string::npos) << written;
    EXPECT_NE(written.find("[Mouse]\r\nMouseRClick=2\r\n"), std::string::npos) << written;
}

// Removing the folder lets every section write into the accessor succeed but makes the flush to
// disk fail. WriteAll returns 0 and records the failure in the settings-level ErrorText. The
// AutoSave flag is already cleared by its own successful section write.
TEST(QuorvelSettings, AFailedFlushIsReported) {
    TempDir dir;
    WriteFile(dir / "WIN/Vek.ini", kMinimal);
    CQuorvelSettings settings(dir / "WIN");
    ASSERT_EQ(settings.ErrorText, "");
    std::filesystem::remove_all(dir / "WIN");
    settings.AutoSave->Interval = 5;
    settings.AutoSave->Modified = 1;

    EXPECT_EQ(settings.WriteAll(), 0);
    const std::string prefix = "The following exception occurred while writing the INI file: ";
    EXPECT_EQ(settings.ErrorText.substr(0, prefix.size()), prefix);
    EXPECT_GT(settings.ErrorText.size(), prefix.size());
    EXPECT_EQ(settings.AutoSave->Modified, 0);
}

}  // namespace
