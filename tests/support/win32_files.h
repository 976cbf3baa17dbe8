// Test support for the Windows-only tests: temporary folders, file writers
// and the check that a run lost, duplicated or damaged no file, all on UTF-8
// paths with '\' separators, as the tool itself sees them. Every name is
// taken literally ("\\?\" paths): a file called aux.rpt is that file, not a
// device, and paths may pass MAX_PATH, which std::filesystem (and so the
// portable support) cannot do here. The helpers make their own Win32 calls so
// that they never rely on the code under test.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/file_snapshot.h"

namespace test_support::win32 {

inline std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                      static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) throw std::runtime_error("not UTF-8: " + utf8);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        wide.data(), n);
    return wide;
}

inline std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n,
                        nullptr, nullptr);
    return text;
}

// The literal form of a full path, so that reserved names such as aux.rpt
// name files, as they do for the code under test.
inline std::wstring Literal(const std::string& path) {
    std::wstring wide = Wide(path);
    for (wchar_t& c : wide) {
        if (c == L'/') c = L'\\';
    }
    return wide.rfind(L"\\\\?\\", 0) == 0 ? wide : L"\\\\?\\" + wide;
}

inline DWORD Attributes(const std::string& path) {
    return GetFileAttributesW(Literal(path).c_str());
}

inline bool Exists(const std::string& path) {
    return Attributes(path) != INVALID_FILE_ATTRIBUTES;
}

inline bool IsFolder(const std::string& path) {
    const DWORD attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// What the file system under `path` keeps (FILE_NAMED_STREAMS,
// FILE_SUPPORTS_SPARSE_FILES, FILE_PERSISTENT_ACLS, ...); 0 when the system
// does not say.
inline DWORD VolumeFlagsOf(const std::string& path) {
    const HANDLE entry = CreateFileW(Literal(path).c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (entry == INVALID_HANDLE_VALUE) return 0;
    DWORD flags = 0;
    if (!GetVolumeInformationByHandleW(entry, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0))
        flags = 0;
    CloseHandle(entry);
    return flags;
}

// Creates every missing folder of the full path `path`.
inline void MakeFolders(const std::string& path) {
    for (std::size_t pos = path.find('\\', 3); pos != std::string::npos;
         pos = path.find('\\', pos + 1)) {
        CreateDirectoryW(Literal(path.substr(0, pos)).c_str(), nullptr);
    }
    CreateDirectoryW(Literal(path).c_str(), nullptr);
    if (!IsFolder(path)) throw std::runtime_error("cannot make folder " + path);
}

// Writes `content` to `path`, creating missing parent folders.
inline void WriteFile(const std::string& path, const std::string& content) {
    MakeFolders(path.substr(0, path.find_last_of('\\')));
    const HANDLE file = CreateFileW(Literal(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot write " + path);
    DWORD done = 0;
    const bool ok =
        ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &done, nullptr) &&
        done == content.size();
    CloseHandle(file);
    if (!ok) throw std::runtime_error("cannot write " + path);
}

inline std::string ReadFile(const std::string& path) {
    const HANDLE file = CreateFileW(Literal(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot read " + path);
    std::string content;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        content.append(buffer, got);
    }
    CloseHandle(file);
    return content;
}

// Removes `path` and everything below it, read-only files included.
inline void RemoveTree(const std::string& path) {
    const DWORD attributes = Attributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        SetFileAttributesW(Literal(path).c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        DeleteFileW(Literal(path).c_str());
        return;
    }
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileW((Literal(path) + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            if (name != L"." && name != L"..") RemoveTree(path + "\\" + Utf8(name));
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    RemoveDirectoryW(Literal(path).c_str());
}

// A fresh folder below the system's temporary folder (or below `parent`),
// removed with everything in it on destruction. Its path ends without '\'.
class TempDir {
  public:
    TempDir() : TempDir(SystemTemp()) {}
    explicit TempDir(const std::string& parent) {
        // The time makes the name new on every run: process numbers come
        // back, and a folder's name once used has a journal that speaks of
        // the folder it named then.
        static unsigned counter = 0;
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = parent + "\\rptscan-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                    std::to_string(now.QuadPart % 1000000007) + "-" + std::to_string(++counter);
            if (CreateDirectoryW(Literal(path_).c_str(), nullptr)) return;
        }
        throw std::runtime_error("cannot make a folder in " + parent);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() { RemoveTree(path_); }
    const std::string& path() const { return path_; }
    // The path of `relative` (with '\' separators) inside the folder.
    std::string operator/(const std::string& relative) const { return path_ + "\\" + relative; }

  private:
    static std::string SystemTemp() {
        wchar_t buffer[MAX_PATH + 1];
        const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
        if (n == 0 || n > MAX_PATH) throw std::runtime_error("no temporary folder");
        std::string temp = Utf8(std::wstring(buffer, n));
        if (temp.back() == '\\') temp.pop_back();
        return temp;
    }

    std::string path_;
};

// Every file below some folders, by full path, with its content.
using Snapshot = std::map<std::string, std::string>;

inline void AddFiles(const std::string& folder, Snapshot& files) {
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileW((Literal(folder) + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::string path = folder + "\\" + Utf8(name);
        // The scan's lock and an earlier version's journal are bookkeeping,
        // not files of a test.
        if (name == L".scan-lock" || name == L".move-journal") continue;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            AddFiles(path, files);
        } else {
            files[path] = ReadFile(path);
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

inline Snapshot TakeSnapshot(const std::vector<std::string>& roots) {
    Snapshot files;
    for (const std::string& root : roots) AddFiles(root, files);
    return files;
}

// The comparison of two snapshots is the portable one.
using test_support::Conserved;

// A path of exactly `units` UTF-16 units below `dir`, made of components of
// "é" (one unit, two UTF-8 bytes), so that a limit counted in bytes would
// refuse paths that Windows accepts.
inline std::string PathOfUnits(const std::string& dir, std::size_t units) {
    std::string path = dir;
    std::size_t length = Wide(dir).size();
    while (length < units) {
        const std::size_t take = std::min<std::size_t>(units - length - 1, 100);
        path += "\\";
        for (std::size_t i = 0; i < take; ++i) path += "\xC3\xA9";
        length += 1 + take;
        if (units - length == 1) {  // never end on a lone separator
            path += "x";
            ++length;
        }
    }
    return path;
}

// `pattern` with placeholders filled in from the full folder `dir`
// ("C:\\...\\rptscan-test-N"), as a Windows user may type it: "{dir}" as it
// is, "{rooted}" without its drive, "{drive}" its drive alone; a '/' after the
// name ("{dir/}", "{rooted/}") asks for '/' as the separator.
inline std::string Typed(std::string pattern, const std::string& dir) {
    std::string slashed = dir;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    const std::pair<std::string, std::string> values[] = {
        {"{dir/}", slashed},
        {"{dir}", dir},
        {"{rooted/}", slashed.substr(2)},
        {"{rooted}", dir.substr(2)},
        {"{drive}", dir.substr(0, 2)},
    };
    for (const auto& [key, value] : values) {
        for (std::size_t at; (at = pattern.find(key)) != std::string::npos;)
            pattern.replace(at, key.size(), value);
    }
    return pattern;
}

}  // namespace test_support::win32
