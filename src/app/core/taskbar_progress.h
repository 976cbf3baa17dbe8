// What a window shows of a running scan's progress on its taskbar button, as
// Windows programs do for long work: nothing without a scan, a moving bar
// while the tree is listed (the number of files is not known yet), then the
// files dealt with out of the files to check. Toolkit-free; the native window
// hands it to the taskbar.
#pragma once

#include <cstdint>

#include "scan/scan_progress.h"

struct TaskbarProgress {
    enum class State : std::uint8_t { kNone, kIndeterminate, kNormal };
    State state = State::kNone;
    std::uint64_t done = 0;
    std::uint64_t total = 0;

    bool operator==(const TaskbarProgress&) const = default;
};

TaskbarProgress TaskbarProgressOf(bool scanRunning, const ScanProgress& progress);
