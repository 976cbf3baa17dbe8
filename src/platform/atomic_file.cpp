/*
 * Builds the size wording of too-large messages: 16777216 gives "16 MiB", 1000 gives "1000 bytes".
 */
#include "platform/atomic_file.h"

AnsiString SizeLimitText(std::size_t limit) {
    constexpr std::size_t kMiB = 1024 * 1024;
    if (limit % kMiB == 0) return IntToStr(static_cast<std::int64_t>(limit / kMiB)) + " MiB";
    return IntToStr(static_cast<std::int64_t>(limit)) + " bytes";
}
