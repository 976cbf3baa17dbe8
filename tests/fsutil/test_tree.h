// Test support for code that works on real files: a temporary folder that
// cleans itself up, small file writers, a snapshot of every file below some
// folders, and the check that a run lost, duplicated or damaged no file.
#pragma once

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace test_tree {

namespace fs = std::filesystem;

// A fresh folder below /tmp, removed with everything in it on destruction.
class TempDir {
  public:
    TempDir() {
        char pattern[] = "/tmp/rptscan-test-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (!made) throw std::runtime_error("mkdtemp failed");
        path_ = made;
    }
    // A fresh folder below `parent` instead (for instance /dev/shm).
    explicit TempDir(const std::string& parent) {
        std::string pattern = parent + "/rptscan-test-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed in " + parent);
        path_ = pattern;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ec;
        // Give back any permission a test took away, so everything can go.
        for (auto it = fs::recursive_directory_iterator(path_, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
        }
        fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    // The path of `relative` inside the folder.
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

  private:
    std::string path_;
};

// Writes `content` to `path`, creating missing parent folders.
inline void WriteFile(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The bytes of a genuine report file whose report number is `number` and
// whose body is `body`.
inline std::string ReportBytes(const std::string& number = "1", const std::string& body = "") {
    using namespace std::string_literals;
    return "HEADER\0\x01\0\0\0\0"s + "2.2\0"s + number + "\0Client\0Address\0"s + body;
}

// Every file (regular file or symbolic link) below some folders, by full path:
// a file's content, or "-> target" for a link. Folders reached through links
// are not entered.
using Snapshot = std::map<std::string, std::string>;

inline Snapshot TakeSnapshot(const std::vector<std::string>& roots) {
    Snapshot files;
    for (const std::string& root : roots) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            const std::string path = it->path().string();
            if (it->is_symlink(ec)) {
                files[path] = "-> " + fs::read_symlink(it->path(), ec).string();
            } else if (it->is_regular_file(ec)) {
                files[path] = ReadFile(path);
            }
        }
    }
    return files;
}

// Every file of `before` is in `after` exactly once and whole (wherever it now
// lies), and `after` holds nothing else. The test files' contents must differ.
inline ::testing::AssertionResult Conserved(const Snapshot& before, const Snapshot& after) {
    std::map<std::string, int> count;
    for (const auto& [path, content] : before) ++count[content];
    for (const auto& [path, content] : after) --count[content];
    std::ostringstream problems;
    for (const auto& [content, n] : count) {
        if (n == 0) continue;
        problems << (n > 0 ? "lost " : "extra ") << std::abs(n) << " x content \"" << content
                 << "\"\n";
    }
    if (problems.str().empty()) return ::testing::AssertionSuccess();
    problems << "after the run:\n";
    for (const auto& [path, content] : after) problems << "  " << path << "\n";
    return ::testing::AssertionFailure() << problems.str();
}

// For its lifetime, takes from this thread the power to ignore file
// permissions, so that a test run as root meets the same "permission denied"
// as an ordinary user. Does nothing for an ordinary user. active() is false
// when the power could not be dropped (the test should skip).
class WithoutAccessOverride {
  public:
    WithoutAccessOverride() {
        if (::geteuid() != 0) {
            active_ = true;
            return;
        }
        header_ = {_LINUX_CAPABILITY_VERSION_3, 0};
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
            reduced[cap / 32].effective &= ~(1u << (cap % 32));
        }
        active_ = dropped_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    WithoutAccessOverride(const WithoutAccessOverride&) = delete;
    WithoutAccessOverride& operator=(const WithoutAccessOverride&) = delete;
    ~WithoutAccessOverride() {
        if (dropped_) ::syscall(SYS_capset, &header_, saved_);
    }
    bool active() const { return active_; }

  private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool active_ = false;
    bool dropped_ = false;
};

}  // namespace test_tree
