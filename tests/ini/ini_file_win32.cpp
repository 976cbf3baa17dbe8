// INI files without a byte-order mark on Windows: in the system's ANSI code
// page, as the product writes them, or in UTF-8. Values come out as UTF-8;
// a save writes the file back in its own encoding and leaves every byte it
// did not change as it was.
#include <gtest/gtest.h>
#include <windows.h>

#include "ini/ini_file.h"
#include "support/temp_dir.h"

namespace {

using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

// The cases spell their bytes in Windows-1252, the ANSI code page of western
// European systems (and of Wine's default locale).
class Win32IniFile : public ::testing::Test {
  protected:
    void SetUp() override {
        if (GetACP() != 1252) GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 1252";
    }
    std::string Path() const { return dir_ / "Vek.ini"; }

    TempDir dir_;
};

TEST_F(Win32IniFile, AnAnsiFileIsReadInTheCodePageAndWrittenBackInIt) {
    // "é" is E9; 81 and 8D are no characters of 1252 and must survive too.
    const std::string before =
        "; \x81\x8D kept as they are\r\n"
        "[Directories]\r\n"
        "DataDir=C:\\Donn\xE9"
        "es\\Rapports\r\n"
        "[Colors]\r\n"
        "Name=caf\xE9\r\n";
    WriteFile(Path(), before);
    {
        TIniFile ini(Path());
        EXPECT_EQ(ini.ReadString("Directories", "DataDir", ""),
                  "C:\\Donn\xC3\xA9"
                  "es\\Rapports");
        EXPECT_EQ(ini.ReadString("Colors", "Name", ""), "caf\xC3\xA9");
        ini.WriteString("Directories", "ImageDir", "D:\\R\xC3\xA9sum\xC3\xA9");
        ini.UpdateFile();
    }
    EXPECT_EQ(ReadFile(Path()),
              "; \x81\x8D kept as they are\r\n"
              "[Directories]\r\n"
              "DataDir=C:\\Donn\xE9"
              "es\\Rapports\r\n"
              "ImageDir=D:\\R\xE9sum\xE9\r\n"
              "[Colors]\r\n"
              "Name=caf\xE9\r\n");
    EXPECT_EQ(TIniFile(Path()).ReadString("Directories", "ImageDir", ""),
              "D:\\R\xC3\xA9sum\xC3\xA9");
}

TEST_F(Win32IniFile, TextTheCodePageCannotHoldIsRefusedAndTheFileKept) {
    const std::string before =
        "[Directories]\r\nDataDir=C:\\Donn\xE9"
        "es\r\n";
    WriteFile(Path(), before);
    TIniFile ini(Path());
    // A CJK name has no form in 1252; nothing is guessed in its place.
    try {
        ini.WriteString("Directories", "DataDir", "C:\\\xE5\xA0\xB1\xE5\x91\x8A");
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message.find("ANSI code page"), std::string::npos) << e.Message;
        EXPECT_NE(e.Message.find(Path()), std::string::npos) << e.Message;
    }
    ini.UpdateFile();
    EXPECT_EQ(ReadFile(Path()), before);
}

TEST_F(Win32IniFile, UnicodeFilesStayUnicode) {
    // UTF-8 without a mark, as an editor saves it.
    const std::string utf8 =
        "[Directories]\r\nDataDir=C:\\Donn\xC3\xA9"
        "es\r\n";
    WriteFile(Path(), utf8);
    {
        TIniFile ini(Path());
        EXPECT_EQ(ini.ReadString("Directories", "DataDir", ""),
                  "C:\\Donn\xC3\xA9"
                  "es");
        ini.WriteString("Directories", "ImageDir", "C:\\\xE5\xA0\xB1\xE5\x91\x8A");
        ini.UpdateFile();
    }
    EXPECT_EQ(ReadFile(Path()), utf8 + "ImageDir=C:\\\xE5\xA0\xB1\xE5\x91\x8A\r\n");

    // With the UTF-8 mark, bytes that are not UTF-8 are kept, not converted.
    const std::string marked = "\xEF\xBB\xBF[S]\r\nk=\xE9\r\n";
    WriteFile(Path(), marked);
    EXPECT_EQ(TIniFile(Path()).ReadString("S", "k", ""), "\xE9");
}

TEST_F(Win32IniFile, AnAsciiFileTakesWhatItIsGivenInTheCodePage) {
    WriteFile(Path(), "[Directories]\r\nDataDir=C:\\Data\r\n");
    {
        TIniFile ini(Path());
        ini.WriteString("Directories", "DataDir",
                        "C:\\Donn\xC3\xA9"
                        "es");
        ini.UpdateFile();
    }
    EXPECT_EQ(ReadFile(Path()),
              "[Directories]\r\nDataDir=C:\\Donn\xE9"
              "es\r\n");
}

}  // namespace
