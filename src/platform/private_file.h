// The running account's own state folder for the program, and files in it
// (or elsewhere) that only that account may have written: what the program
// keeps for itself and acts on later must not be something another user can
// plant or change. One implementation per platform.
//
// Never throws (except std::bad_alloc); failures answer false (or kFailed)
// with "op(path): reason" in `*error`. Not thread-safe per object.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ansi_string.h"
#include "platform/file_stamp.h"
#include "platform/folder_handle.h"

enum class PrivateResult { kOpened, kMissing, kFailed };

// Opens the program's state folder of the account the process runs as:
// on Linux "rptscan" in ".local/state" of the home folder the account
// database gives for the effective user (never $HOME or $XDG_STATE_HOME,
// which a process may inherit from another account); on Windows "rptscan"
// in the account's local application data folder. With `create`, missing
// folders on the way are made, the last one private to the account. The
// folder is refused when another account owns it or others may write in
// it. `*path` gets its text, with one separator at its end.
PrivateResult OpenStateFolder(bool create, OwnedFolder* folder, AnsiString* path,
                              AnsiString* error);

// A regular file that this account owns, that others may not write and that
// has no other name: opened without following a symbolic link, and refused
// (with the reason) otherwise. Created files are private to the account
// (mode 0600, or an owner-only ACL). Closed when the object goes.
class PrivateFile {
  public:
    enum class Mode {
        kRead,          // an existing file, for reading only
        kWrite,         // an existing file, for reading and appending
        kCreateNew,     // a new file, for reading and appending; kMissing when
                        // the name is taken
        kOpenOrCreate,  // kWrite, or kCreateNew when missing
    };

    PrivateFile() = default;
    ~PrivateFile();
    PrivateFile(const PrivateFile&) = delete;
    PrivateFile& operator=(const PrivateFile&) = delete;

    // The entry `name` (one name) of the held folder `folder`; `path` names it
    // in messages. kMissing when there is no such entry (kCreateNew: when the
    // name is taken).
    PrivateResult Open(FolderHandle folder, const AnsiString& name, const AnsiString& path,
                       Mode mode, AnsiString* error);
    bool IsOpen() const { return handle_ != kClosed; }
    const AnsiString& Path() const { return path_; }
    // The file's stamp as it stands.
    FileStamp Stamp() const;

    // Up to `size` bytes from `offset`; `*got` is 0 at the end of the file.
    bool ReadAt(std::int64_t offset, char* buffer, std::size_t size, std::size_t* got,
                AnsiString* error);
    // Appends `text` at the end with one write.
    bool Append(const AnsiString& text, AnsiString* error);
    // Flushes what was appended to disk.
    bool Sync(AnsiString* error);
    void Close();

  private:
    static constexpr std::intptr_t kClosed = -1;
    AnsiString path_;
    std::intptr_t handle_ = kClosed;
};

// Gives the entry `from` of the held folder `folder` the name `to`,
// replacing what had it (flush the folder with SyncFolder). For the program's own
// files in its own state folder.
bool ReplaceEntryIn(FolderHandle folder, const AnsiString& from, const AnsiString& to,
                    const AnsiString& path, AnsiString* error);

// The full path of the held folder, links resolved, as the system names it
// now; `path` names it in messages.
bool CanonicalFolderText(FolderHandle folder, const AnsiString& path, AnsiString* canonical,
                         AnsiString* error);
