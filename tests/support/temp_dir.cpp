/*
 * Implements the temporary-folder and whole-file helpers over std::filesystem, treating every path
 * text as UTF-8 through PathOf and TextOf. TempDir makes a randomly named folder on construction.
 * On destruction it gives the owner back full rights on every folder beneath it, removes the tree
 * and then forgets the journals recorded below it. The file helpers throw std::runtime_error on
 * failure, while the destructors swallow errors through the error_code overloads.
 */
#include "support/temp_dir.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

#include "support/journal_files.h"

namespace test_support {

// Building from std::u8string makes the bytes count as UTF-8 on every platform, rather than in the
// narrow system encoding a plain std::string would be read in.
fs::path PathOf(std::string_view utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string TextOf(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

namespace {

fs::path MakeFreshFolder(const fs::path& parent) {
    // A single generator per process, seeded once, so successive folders draw further along the
    // same sequence.
    static std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::ostringstream name;
        name << "rptscan-test-" << std::hex << random();
        fs::path folder = parent / name.str();
        // create_directory answers false when the name already exists, so a collision simply tries
        // another random name; 100 collisions in a row end in the throw.
        if (fs::create_directory(folder)) return folder;
    }
    throw std::runtime_error("no fresh folder could be made in " + TextOf(parent));
}

}  // namespace

TempDir::TempDir() : TempDir(TextOf(fs::temp_directory_path())) {}

TempDir::TempDir(const std::string& parent)
    : path_(MakeFreshFolder(PathOf(parent))), text_(TextOf(path_)) {}

TempDir::~TempDir() {
    std::error_code ec;
    // Rights come back first because a test may have taken write or search permission from a
    // folder, and remove_all would then fail on what lies inside it.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Links to folders pass is_directory, so is_symlink excludes them; this keeps permissions
        // outside the tree unchanged.
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
    // Errors are ignored, since a destructor must not throw.
    fs::remove_all(path_, ec);
    ForgetJournalsBelow(text_);
}

std::string TempDir::operator/(const std::string& relative) const {
    // make_preferred turns '/' into the platform separator, so "a/b" ends in "a\b" on Windows.
    return TextOf((path_ / PathOf(relative)).make_preferred());
}

std::vector<std::string> TempDir::Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_))
        names.push_back(TextOf(entry.path().filename()));
    // directory_iterator order is unspecified; sorting makes the list comparable between runs.
    std::sort(names.begin(), names.end());
    return names;
}

void WriteFile(const fs::path& path, std::string_view bytes) {
    // A bare name such as "f.txt" has no parent path and is written in the current folder.
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Checked after the write, so both a failed open and a failed write throw.
    if (!out) throw std::runtime_error("cannot write " + TextOf(path));
}

void WriteFile(const std::string& path, std::string_view bytes) {
    WriteFile(PathOf(path), bytes);
}

void WriteFile(const char* path, std::string_view bytes) {
    WriteFile(PathOf(path), bytes);
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + TextOf(path));
    // Binary mode with istreambuf iterators returns every byte unchanged, with no newline
    // translation.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadFile(const std::string& path) {
    return ReadFile(PathOf(path));
}

std::string ReadFile(const char* path) {
    return ReadFile(PathOf(path));
}

bool Exists(const std::string& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts. On error the status is one
    // that exists() answers false for.
    return fs::exists(fs::symlink_status(PathOf(path), ec));
}

ScopedCurrentDir::ScopedCurrentDir(const std::string& folder) : saved_(fs::current_path()) {
    fs::current_path(PathOf(folder));
}

ScopedCurrentDir::~ScopedCurrentDir() {
    std::error_code ec;
    // The error is ignored so the destructor cannot throw; the saved folder may have been removed
    // meanwhile.
    fs::current_path(saved_, ec);
}

}  // namespace test_support
