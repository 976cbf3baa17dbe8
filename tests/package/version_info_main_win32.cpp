// version-info FILE: the version resource of FILE, one "Name=Value" line
// each; exit status 1 when it has none.
#include <cstdio>
#include <string>

#include "platform/utf16.h"
#include "support/version_info.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: version-info FILE\n", stderr);
        return 2;
    }
    const auto strings = test_support::VersionStrings(WideToUtf8(argv[1]));
    for (const auto& [name, value] : strings) std::printf("%s=%s\n", name.c_str(), value.c_str());
    return strings.empty() ? 1 : 0;
}
