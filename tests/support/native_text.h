// Tests write the paths in their expected texts with '/' and the line ends of
// program output as "\n"; these give such texts as the tool writes them on
// this platform.
#pragma once

#include <algorithm>
#include <string>

#include "platform/path.h"

namespace test_support {

// `text` with the platform's separator ('\' on Windows) for every '/'.
inline std::string Native(std::string text) {
    std::replace(text.begin(), text.end(), '/', kPathSeparator);
    return text;
}

// Program output with the platform's line ends read as "\n": Windows
// programs write "\r\n" (their text-mode output turns "\n" into it).
inline std::string PlainLineEnds(std::string text) {
#if defined(_WIN32)
    for (auto at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
        text.erase(at, 1);
        ++at;
    }
#endif
    return text;
}

}  // namespace test_support
