// The platform's path conventions: the separator paths are built with, the
// separators a path text may use, what makes a path absolute, and the
// longest path text the platform accepts. Longer texts are refused before any
// call is made, so no buffer is ever overrun.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/ansi_string.h"

#if defined(_WIN32)
#include "platform/utf16.h"

inline constexpr char kPathSeparator = '\\';
// Windows takes '/' as a separator too, and users type it.
inline constexpr char kPathSeparators[] = "\\/";
// MAX_PATH without the NUL, counted in UTF-16 units as the wide calls count.
inline constexpr std::size_t kMaxPathLength = 259;
#else
#include <climits>

inline constexpr char kPathSeparator = '/';
inline constexpr char kPathSeparators[] = "/";
inline constexpr std::size_t kMaxPathLength = PATH_MAX - 1;  // without the NUL
#endif

inline bool IsPathSeparator(char c) {
    return std::string_view(kPathSeparators).find(c) != std::string_view::npos;
}

// `folder` ending in one separator: as it is when it already ends in one
// (either kind on Windows), else with kPathSeparator added. An empty text
// gives the separator alone. Every folder text that a name is appended to is
// made this way.
inline AnsiString WithSeparator(AnsiString folder) {
    if (folder.empty() || !IsPathSeparator(folder.back())) folder += kPathSeparator;
    return folder;
}

// True when `path` is short enough to hand to the platform.
inline bool FitsPathLimit(std::string_view path) {
#if defined(_WIN32)
    // A UTF-8 text never has fewer bytes than UTF-16 units.
    return path.size() <= kMaxPathLength || Utf16Length(path) <= kMaxPathLength;
#else
    return path.size() <= kMaxPathLength;
#endif
}

// The length of the root that starts `path`, 0 when the path is relative:
// "/" on POSIX; on Windows a drive ("C:\") or a network share
// ("\\server\share\", the last separator only when present). A path that
// depends on a current directory ("C:folder", "\folder") is relative.
inline std::size_t PathRootLength(std::string_view path) {
#if defined(_WIN32)
    const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (path.size() >= 3 && isLetter(path[0]) && path[1] == ':' && IsPathSeparator(path[2])) {
        return 3;
    }
    if (path.size() < 2 || !IsPathSeparator(path[0]) || !IsPathSeparator(path[1])) return 0;
    // \\server\share: both names present and not empty.
    std::size_t pos = 2;
    for (int name = 0; name < 2; ++name) {
        const std::size_t start = pos;
        while (pos < path.size() && !IsPathSeparator(path[pos])) ++pos;
        if (pos == start) return 0;
        if (name == 0) {
            if (pos == path.size()) return 0;
            ++pos;
        }
    }
    return pos < path.size() ? pos + 1 : pos;
#else
    return !path.empty() && path[0] == '/' ? 1 : 0;
#endif
}

// True when `path` leans on the current drive rather than the current folder:
// rooted without a drive ("\folder", "/folder") or relative to a drive's own
// current folder ("C:folder"). Never on POSIX, which has no drives.
inline bool LeansOnCurrentDrive(std::string_view path) {
#if defined(_WIN32)
    if (path.empty() || PathRootLength(path) != 0) return false;
    const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (path.size() >= 2 && isLetter(path[0]) && path[1] == ':') return true;
    return IsPathSeparator(path[0]) && (path.size() == 1 || !IsPathSeparator(path[1]));
#else
    (void)path;
    return false;
#endif
}

// True when `path` names a place without help from the current folder: it
// has a root (above).
inline bool IsFullPath(std::string_view path) {
    return PathRootLength(path) != 0;
}
