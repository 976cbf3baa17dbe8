// How far a running scan has got, for a progress display on another thread
// (the command's status line, the window's taskbar button). The scan only
// adds to the counts; a reader may take them at any moment. Each count is
// exact when read, though the four need not be from the same instant.
#pragma once

#include <atomic>
#include <cstdint>

struct ScanProgress {
    std::atomic<std::uint64_t> foldersListed{0};
    // Files whose names hold ".rpt", listed so far; once `listing` is false,
    // the number of files the scan goes through.
    std::atomic<std::uint64_t> filesFound{0};
    // Files the scan has dealt with after the listing: passed, moved, left
    // or failed.
    std::atomic<std::uint64_t> filesChecked{0};
    std::atomic<std::uint64_t> filesMoved{0};
    // True until the whole tree is listed.
    std::atomic<bool> listing{true};
};
