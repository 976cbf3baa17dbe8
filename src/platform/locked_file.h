// A lock file: a file whose only use is an exclusive advisory lock (flock on
// POSIX, LockFileEx on Windows) held while the object lives. The file is
// created when missing and never read, written or truncated, so that whoever
// else may write in its folder can plant nothing in it that is taken as an
// instruction: a planted lock file can at most make a holder wait, or be
// refused. Programs that ignore the lock are not stopped. Not thread-safe;
// failures answer false with "op(path): reason".
#pragma once

#include <cstdint>
#include <functional>

#include "platform/ansi_string.h"
#include "platform/folder_handle.h"
#include "platform/stop_token.h"

class LockedFile {
  public:
    LockedFile() = default;
    ~LockedFile();
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    // Opens the entry `name` of the held folder `folder` (or the whole path
    // `name` with kByPath), creating it when missing (hidden on Windows;
    // readable by every account on POSIX, so that another account's scan
    // can take the lock too, for reading where it may not write), without
    // following a symbolic link or blocking on a FIFO, and locks it;
    // anything but a regular file is refused. When another holder has the
    // lock, calls `waiting` once and waits for it at most `waitSeconds`
    // (0: not at all); then fails, saying how long it waited. `path` names the
    // file in messages.
    bool Open(FolderHandle folder, const AnsiString& name, const AnsiString& path, int waitSeconds,
              const std::function<void()>& waiting, AnsiString* error);
    bool Open(const AnsiString& path, int waitSeconds, const std::function<void()>& waiting,
              AnsiString* error) {
        return Open(kByPath, path, path, waitSeconds, waiting, error);
    }
    bool IsOpen() const { return handle_ != kClosed; }
    // With a stop token, Open's wait for another holder gives up as soon as a
    // stop is requested, with an error that ends in kStoppedReason.
    void StopOn(const StopToken* stop) { stop_ = stop; }

  private:
    static constexpr std::intptr_t kClosed = -1;
    enum class Attempt { kLocked, kBusy, kFailed };
    // One platform step each: open the file, try the lock once.
    bool OpenFile(FolderHandle folder, const AnsiString& name, AnsiString* error);
    Attempt TryLock(AnsiString* error);
    void Close();

    AnsiString path_;
    std::intptr_t handle_ = kClosed;
    const StopToken* stop_ = nullptr;
};
