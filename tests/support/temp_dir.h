// Real files for tests, on every platform: a temporary folder that removes
// itself, whole-file reads and writes, and the current folder changed for a
// scope. Path texts are UTF-8, as the code under test takes them; PathOf and
// TextOf convert between them and std::filesystem paths. Failures to set up
// throw std::runtime_error (or std::filesystem::filesystem_error), which
// GoogleTest reports as a failed test.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

namespace fs = std::filesystem;

// A UTF-8 path text as a path, and back.
fs::path PathOf(std::string_view utf8);
std::string TextOf(const fs::path& path);

// A fresh, empty folder, removed with everything in it on destruction (after
// giving back any permission a test took away).
class TempDir {
  public:
    // Below the system's temporary folder.
    TempDir();
    // Below `parent` instead (for instance another file system).
    explicit TempDir(const std::string& parent);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder as a UTF-8 text, without a trailing separator.
    const std::string& path() const { return text_; }
    const fs::path& Path() const { return path_; }
    // The path text of `relative` inside the folder ('/' separates the parts
    // of `relative` on every platform; the text has the platform's own).
    std::string operator/(const std::string& relative) const;
    // The names directly in the folder, sorted: shows files left behind.
    std::vector<std::string> Names() const;

  private:
    fs::path path_;
    std::string text_;
};

// A folder on another file system than TempDir's, in which a test may make
// its own TempDir; empty when this machine has none.
std::string OtherFileSystemFolder();

// Writes `bytes` to the file, creating missing parent folders.
void WriteFile(const fs::path& path, std::string_view bytes);
void WriteFile(const std::string& path, std::string_view bytes);
void WriteFile(const char* path, std::string_view bytes);

// The whole content of a file; throws when it cannot be read.
std::string ReadFile(const fs::path& path);
std::string ReadFile(const std::string& path);
std::string ReadFile(const char* path);

// True when anything (a dangling link included) has the name.
bool Exists(const std::string& path);

// Makes `folder` the current folder for its lifetime.
class ScopedCurrentDir {
  public:
    explicit ScopedCurrentDir(const std::string& folder);
    ~ScopedCurrentDir();
    ScopedCurrentDir(const ScopedCurrentDir&) = delete;
    ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

  private:
    fs::path saved_;
};

}  // namespace test_support
