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
