// Helpers shared by the settings tests: temporary folders with real files,
// and an in-memory accessor that records every call and can fail on purpose
// (the one fault seam the section tests need: the file-backed accessor never
// fails while reading).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ini/ini_file.h"

// A fresh folder under /tmp, removed with everything in it on destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    // Path of `relative` inside the folder.
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

  private:
    std::string path_;
};

// Makes `path`'s parent folders and writes `content` to it.
void WriteTextFile(const std::string& path, const std::string& content);
std::string ReadTextFile(const std::string& path);

// Changes the current folder for its lifetime.
class ScopedCurrentDir {
  public:
    explicit ScopedCurrentDir(const std::string& path);
    ~ScopedCurrentDir();

  private:
    std::string previous_;
};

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
