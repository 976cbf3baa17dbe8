#include "app/core/taskbar_progress.h"

#include <algorithm>

TaskbarProgress TaskbarProgressOf(bool scanRunning, const ScanProgress& progress) {
    if (!scanRunning) return {};
    if (progress.listing) return {TaskbarProgress::State::kIndeterminate, 0, 0};
    const std::uint64_t total = progress.filesFound;
    // A bar needs a whole: a scan that found nothing to check shows none.
    if (total == 0) return {};
    return {TaskbarProgress::State::kNormal, std::min(progress.filesChecked.load(), total), total};
}
