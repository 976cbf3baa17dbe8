// Helpers shared by the settings tests: the test data folder, and an
// in-memory accessor that records every call and can fail on purpose
// (the one fault seam the section tests need: the file-backed accessor never
// fails while reading).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ini/ini_file.h"
#include "support/temp_dir.h"

using test_support::ReadFile;
using test_support::ScopedCurrentDir;
using test_support::TempDir;
using test_support::WriteFile;

// A small product INI file: a data folder and two other sections.
inline constexpr char kMinimal[] =
    "[Directories]\r\nDataDir=D:/Quorvel/\r\n\r\n[Colors]\r\nBackground=blue\r\n"
    "[Vendor]\r\nVendorZip=01234\r\n";

// The data folder of the settings tests.
std::string SettingsTestData(const std::string& name);

// An accessor on a map. Every call is recorded as "Op Section/Key" (writes add
// "=value"); the call numbered failOnCall (1-based) throws Exception("boom"),
// or, with failWithStd, std::runtime_error.
class RecordingIni : public TCustomIniFile {
  public:
    std::map<std::pair<std::string, std::string>, std::string> values;
    std::map<std::pair<std::string, std::string>, double> floats;
    std::vector<std::string> calls;
    int failOnCall = 0;
    bool failWithStd = false;

    bool SectionExists(const AnsiString& section) override;
    AnsiString ReadString(const AnsiString& section, const AnsiString& key,
                          const AnsiString& def) override;
    int ReadInteger(const AnsiString& section, const AnsiString& key, int def) override;
    double ReadFloat(const AnsiString& section, const AnsiString& key, double def) override;
    void WriteString(const AnsiString& section, const AnsiString& key,
                     const AnsiString& value) override;
    void WriteInteger(const AnsiString& section, const AnsiString& key, int value) override;
    void WriteFloat(const AnsiString& section, const AnsiString& key, double value) override;
    void UpdateFile() override;

  private:
    void Record(const std::string& call);
};
