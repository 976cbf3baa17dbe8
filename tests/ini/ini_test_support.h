// The INI test files in data/ini, and copies of them in a temporary folder.
#pragma once

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace ini_test {

namespace fs = std::filesystem;

inline fs::path DataFile(const std::string& name) {
    return fs::path(__FILE__).parent_path() / "data" / "ini" / name;
}

// Copies a test data file into `dir` (as `as` when given) and returns the
// copy's path.
inline fs::path CopyDataFile(const test_support::TempDir& dir, const std::string& dataName,
                             const std::string& as = {}) {
    const fs::path to = dir.Path() / (as.empty() ? dataName : as);
    fs::copy_file(DataFile(dataName), to, fs::copy_options::overwrite_existing);
    return to;
}

}  // namespace ini_test
