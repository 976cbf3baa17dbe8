// A small file kept open for reading and appending while this process holds
// an exclusive advisory lock on it (flock on POSIX, LockFileEx on Windows).
// Every user of LockedFile on the same path waits for the holder; programs
// that ignore the lock are not stopped. The lock ends when the object goes.
// Not thread-safe; failures answer false with "op(path): reason".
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

    // Opens `path`, creating it when missing (hidden on Windows), and locks
    // it. When another holder has the lock, calls `waiting` once and then
    // waits for it. A symbolic link at the name is refused.
    bool Open(const AnsiString& path, const std::function<void()>& waiting, AnsiString* error);
    // The same for the entry `name` of the held folder `folder`; `path`
    // names it in messages.
    bool Open(FolderHandle folder, const AnsiString& name, const AnsiString& path,
              const std::function<void()>& waiting, AnsiString* error);
    bool IsOpen() const { return handle_ >= 0; }
    // With a stop token, Open's wait for another holder looks for a stop
    // request every few milliseconds and, when one is made, gives up with an
    // error that ends in kStoppedReason.
    void StopOn(const StopToken* stop) { stop_ = stop; }

    // The whole file as it stands.
    bool ReadAll(AnsiString* text, AnsiString* error);
    // Empties the file.
    bool Truncate(AnsiString* error);
    // Appends `text` at the end with one write.
    bool Append(const AnsiString& text, AnsiString* error);
    // Flushes what was appended to disk.
    bool Sync(AnsiString* error);

  private:
    AnsiString path_;
    std::intptr_t handle_ = -1;
    const StopToken* stop_ = nullptr;
};
