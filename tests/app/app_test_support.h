// Shared fixtures of the window tests: a temporary folder with a product INI
// in a stand-in Windows folder, report files real and fake, and a log sink
// that keeps what it is given.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/core/main_form_core.h"
#include "fsutil/test_tree.h"
#include "scan/log_sink.h"
#include "settings/quorvel_settings.h"

namespace app_test {

namespace fs = std::filesystem;

// The shared temporary folder, with the fs::path view these tests use.
class TempDir : public test_tree::TempDir {
  public:
    fs::path Path() const { return path(); }
    std::string Str() const { return path(); }
};

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
    test_tree::WriteFile(path.string(), bytes);
}

inline std::string ReadBytes(const fs::path& path) {
    return test_tree::ReadFile(path.string());
}

// The header of a genuine report file, followed by some body.
inline std::string GenuineReport() {
    using namespace std::string_literals;
    return "HEADER\0"s + "\x07"s + "\x01\x02\x03\x04"s + "2.2\0"s + "1\0"s + "A\0"s + "B"s +
           "\0report body"s;
}

inline std::string FakeReport() {
    return "just some text, not a report\r\n";
}

// An INI as the product writes it, with more than the one section the window
// reads, so that a rewrite would show.
inline std::string ProductIni(const std::string& dataDir) {
    return "; product settings\r\n"
           "[Options]\r\n"
           "Units=Feet\r\n"
           "\r\n"
           "[Directories]\r\n"
           "AppDir=/opt/product/\r\n"
           "DataDir=" +
           dataDir +
           "\r\n"
           "ImageDir=\r\n";
}

// A stand-in Windows folder holding Vek.ini with `iniText`.
inline fs::path MakeWindowsDir(const TempDir& tmp, const std::string& iniText) {
    fs::path windows = tmp.Path() / "Windows";
    WriteBytes(windows / "Vek.ini", iniText);
    return windows;
}

// Settings built on `windowsDir` instead of the platform's Windows folder.
inline SettingsFactory SettingsOn(const fs::path& windowsDir) {
    return [dir = windowsDir.string()] { return std::make_unique<CQuorvelSettings>(dir); };
}

class StringSink : public LogSink {
  public:
    void Append(const AnsiString& text) override { text_ += text; }
    std::string text_;
};

}  // namespace app_test
