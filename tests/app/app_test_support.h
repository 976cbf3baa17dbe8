// Shared fixtures of the window tests: a product INI in a stand-in Windows
// folder, a fake report file, and the shared test helpers they use.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/core/startup.h"
#include "settings/quorvel_settings.h"
#include "support/report_bytes.h"
#include "support/string_sink.h"
#include "support/temp_dir.h"

namespace app_test {

namespace fs = std::filesystem;

using test_support::ReadFile;
using test_support::ReportBytes;
using test_support::StringSink;
using test_support::TempDir;
using test_support::WriteFile;

// What the window's log holds after a start-up from an INI with a data folder.
inline const std::string kStartupLog =
    "Creating INI object...complete.\r\n"
    "Loading source folder...done.\r\n"
    "Creating \"move\" folder...done.\r\n";

// Settings that cannot be made: the factory answers null.
inline SettingsFactory NoSettings() {
    return [] { return std::unique_ptr<CQuorvelSettings>(); };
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
    WriteFile(windows / "Vek.ini", iniText);
    return windows;
}

// Settings built on `windowsDir` instead of the platform's Windows folder.
inline SettingsFactory SettingsOn(const fs::path& windowsDir) {
    return [dir = windowsDir.string()] { return std::make_unique<CQuorvelSettings>(dir); };
}

}  // namespace app_test
