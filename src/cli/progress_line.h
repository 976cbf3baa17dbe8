// The command's status line: one line on a terminal that shows how far the
// scan has got (folders listed, report-named files found, files checked,
// files moved) and is redrawn in place at most ten times a second. Whatever
// else goes to that terminal is written through Around, which erases the
// line first; it is drawn again within a tenth of a second. Finish erases it
// for good. Thread-safe: a thread of its own redraws the line while the
// scan runs on the caller's.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "scan/scan_progress.h"

class ProgressLine {
  public:
    // Shows `progress` on `terminal` from Start to Finish; `progress` must
    // outlive the object.
    ProgressLine(const ScanProgress& progress, std::FILE* terminal);
    // Finishes.
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Draws the line and keeps it up to date. When no thread can be started,
    // the line is drawn only around the writes.
    void Start();
    // Stops the updates and erases the line.
    void Finish();
    // Runs `write` (which writes to the terminal, or to another stream shown
    // on it) with the line erased.
    void Around(const std::function<void()>& write);

    // The line's text for the counts.
    static std::string TextOf(const ScanProgress& progress);

  private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kInterval{100};

    void Tick();
    // Both with the mutex held.
    void Draw(Clock::time_point now);
    void Erase();

    const ScanProgress& progress_;
    std::FILE* terminal_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    bool running_ = false;
    std::string shown_;      // the text on the terminal now
    std::size_t width_ = 0;  // the columns it covers; 0 when erased
    Clock::time_point drawn_{};
};
