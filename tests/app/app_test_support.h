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
#include "scan/log_sink.h"
#include "settings/quorvel_settings.h"

namespace app_test {

namespace fs = std::filesystem;

// A fresh folder below /tmp, removed with everything in it at the end.
class TempDir {
  public:
    TempDir() {
        char pattern[] = "/tmp/rptscan-app-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = made;
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& Path() const { return path_; }
    std::string Str() const { return path_.string(); }

  private:
    fs::path path_;
};

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
