// The platform's path conventions: the one separator paths are built and
// split with, and the longest path text it accepts. Longer texts are refused
// before any call is made, so no buffer is ever overrun.
#pragma once

#include <cstddef>

#if defined(_WIN32)
inline constexpr char kPathSeparator = '\\';
inline constexpr std::size_t kMaxPathLength = 259;  // MAX_PATH without the NUL
#else
#include <climits>
inline constexpr char kPathSeparator = '/';
inline constexpr std::size_t kMaxPathLength = PATH_MAX - 1;  // without the NUL
#endif
