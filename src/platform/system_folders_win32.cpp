#include <windows.h>

#include <string>

#include "platform/path.h"
#include "platform/system_folders.h"
#include "platform/utf16.h"

AnsiString WindowsDirectory() {
    wchar_t buffer[MAX_PATH];
    const UINT length = GetWindowsDirectoryW(buffer, MAX_PATH);
    // 0 is a failure; MAX_PATH or more is the size a longer folder would need.
    if (length == 0 || length >= MAX_PATH) return AnsiString();
    return WideToUtf8(std::wstring_view(buffer, length));
}

namespace {

// The folder a system call writes into a buffer it sizes (`call(size, buffer)`
// answers the length, or the size it needs, or 0 on failure), without a
// trailing separator unless it is a drive's root ("C:" alone would mean
// another folder). Empty on failure.
template <typename Call>
AnsiString FolderFrom(const Call& call) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = call(static_cast<DWORD>(buffer.size()), buffer.data());
        if (n == 0) return AnsiString();
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(n);
    }
    if (buffer.size() > 3 && buffer.back() == L'\\') buffer.pop_back();
    return WideToUtf8(buffer);
}

}  // namespace

AnsiString CurrentFolder() {
    return FolderFrom(
        [](DWORD size, wchar_t* buffer) { return GetCurrentDirectoryW(size, buffer); });
}

namespace {

bool IsDriveLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The current folder of drive `drive` ("C:"), as the system keeps one per
// drive: the current folder itself on the current drive, else the one last
// set there, else the drive's root. Empty when it cannot be found.
AnsiString DriveFolder(const AnsiString& drive) {
    const std::wstring wide = Utf8ToWide(drive);
    return FolderFrom([&wide](DWORD size, wchar_t* buffer) {
        return GetFullPathNameW(wide.c_str(), size, buffer, nullptr);
    });
}

}  // namespace

AnsiString FullPathText(const AnsiString& text) {
    if (text.empty() || IsFullPath(text)) return text;
    // "C:folder": the drive's own current folder stands for "C:". The drive
    // is written as typed; the system's answer gives the folder.
    if (text.size() >= 2 && IsDriveLetter(text[0]) && text[1] == ':') {
        const AnsiString folder = DriveFolder(text.substr(0, 2));
        if (folder.size() < 2) return text;
        const AnsiString rest = text.substr(2);
        const AnsiString full = text.substr(0, 2) + folder.substr(2);
        return rest.empty() ? full : WithSeparator(full) + rest;
    }
    const AnsiString current = CurrentFolder();
    if (current.empty()) return text;
    if (IsPathSeparator(text[0])) {
        // "\\server" without its share, or the like: no root to lean on.
        if (text.size() >= 2 && IsPathSeparator(text[1])) return text;
        // Rooted on the current drive ("Z:") or share ("\\server\share").
        std::size_t root = PathRootLength(current);
        if (root > 0 && IsPathSeparator(current[root - 1])) --root;
        if (root == 0) return text;
        return current.substr(0, root) + text;
    }
    return WithSeparator(current) + text;
}
