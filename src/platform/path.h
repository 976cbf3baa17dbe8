// The platform's path conventions: the one separator paths are built and
// split with, and the longest path text it accepts. Longer texts are refused
// before any call is made, so no buffer is ever overrun.
#pragma once

#include <cstddef>
#include <string_view>

#if defined(_WIN32)
inline constexpr char kPathSeparator = '\\';
inline constexpr std::size_t kMaxPathLength = 259;  // MAX_PATH without the NUL
#else
#include <climits>
inline constexpr char kPathSeparator = '/';
inline constexpr std::size_t kMaxPathLength = PATH_MAX - 1;  // without the NUL
#endif

// True when `path` is short enough to hand to the platform.
inline bool FitsPathLimit(std::string_view path) {
    return path.size() <= kMaxPathLength;
}

// True when `path` names a place without help from the current folder: it
// starts with a separator on POSIX; on Windows it starts with a drive letter
// and a separator ("C:\\") or is a UNC path ("\\\\server\\share").
inline bool IsFullPath(std::string_view path) {
#if defined(_WIN32)
    const auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
    if (path.size() >= 3 && path[1] == ':' && isSeparator(path[2])) {
        const char d = path[0];
        return (d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z');
    }
    return path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]);
#else
    return !path.empty() && path[0] == '/';
#endif
}
