/*
 * Opens the lock file through OpenFile, then polls TryLock every 20 ms until it locks, fails, a
 * stop is requested or waitSeconds have passed. Every failure closes the file before returning.
 */
#include "platform/locked_file.h"

#include <chrono>
#include <thread>

LockedFile::~LockedFile() {
    Close();
}

bool LockedFile::Open(FolderHandle folder, const AnsiString& name, const AnsiString& path,
                      int waitSeconds, const std::function<void()>& waiting, AnsiString* error) {
    // Closing first releases any file and lock this object already held.
    Close();
    path_ = path;
    if (!OpenFile(folder, name, error)) return false;
    // Polled rather than blocked on, so that the wait has an end on every
    // platform and file system (a blocking lock on a share cannot be timed).
    using Clock = std::chrono::steady_clock;
    // With waitSeconds 0 the deadline is already reached, so a busy lock fails after one try,
    // without calling waiting.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(waitSeconds);
    bool told = false;
    for (;;) {
        switch (TryLock(error)) {
            case Attempt::kLocked:
                return true;
            case Attempt::kFailed:
                Close();
                return false;
            case Attempt::kBusy:
                break;
        }
        if (StopRequested(stop_)) {
            Close();
            if (error) *error = "lock(" + path + "): " + kStoppedReason;
            return false;
        }
        if (Clock::now() >= deadline) {
            Close();
            if (error) {
                *error = "lock(" + path + "): another scan held it for " +
                         std::to_string(waitSeconds) + (waitSeconds == 1 ? " second" : " seconds");
            }
            return false;
        }
        // waiting runs once, before the first nap.
        if (!told && waiting) waiting();
        told = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
