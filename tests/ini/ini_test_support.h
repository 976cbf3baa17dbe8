// Small helpers for the INI accessor and atomic file tests: a temporary
// folder that cleans up after itself, whole-file reads and writes, and the
// folder of the INI test files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ini_test {

namespace fs = std::filesystem;

inline fs::path DataFile(const std::string& name) {
    return fs::path(__FILE__).parent_path() / "data" / "ini" / name;
}

inline std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

class TempFolder {
  public:
    TempFolder() {
        char pattern[] = "/tmp/rptscan-ini-XXXXXX";
        const char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        path_ = made ? made : "";
    }
    ~TempFolder() {
        std::error_code ignored;
        // A test may have taken permissions away; give them back first.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

    // Copies a test data file into the folder and returns its new path.
    fs::path Copy(const std::string& dataName, const std::string& as = {}) const {
        const fs::path to = path_ / (as.empty() ? dataName : as);
        fs::copy_file(DataFile(dataName), to, fs::copy_options::overwrite_existing);
        return to;
    }

    // The names in the folder, sorted: shows temporary files left behind.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    fs::path path_;
};

}  // namespace ini_test
