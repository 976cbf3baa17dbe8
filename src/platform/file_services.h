// The file-system calls the folder helpers and the scan need, as a thin layer
// over the operating system so that the code above it carries no #ifdef. One
// implementation per platform (file_services_posix.cpp here).
//
// Every function is safe to call from several threads at once on different
// paths, never throws (except std::bad_alloc), and never changes the process's
// current directory. Where a function takes `AnsiString* error`, a failure
// stores an OsErrorText ("op(path): reason") there; the pointer may be null.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ansi_string.h"
#include "platform/file_stamp.h"
#include "platform/folder_handle.h"
#include "platform/path.h"
#include "platform/stop_token.h"

// An entry named by `name` in the held folder `folder`, or by the whole path
// `name` when `folder` is kByPath; `path` names it in messages. The functions
// below that take one never follow a symbolic link in `name` when `folder` is
// held and `name` is one name.
struct EntryAt {
    FolderHandle folder = kByPath;
    AnsiString name;
    AnsiString path;
};

inline EntryAt ByPath(const AnsiString& path) {
    return {kByPath, path, path};
}

// One entry of a folder listing.
struct FolderEntry {
    AnsiString name;              // without any path
    bool isFolder = false;        // a real folder, not reached through a link
    bool isLinkToFolder = false;  // a symbolic link (or junction) that leads to a folder
};

// Appends the entries of `folder` (excluding "." and "..") to `entries`, in
// the order the file system yields them. Anything that is neither a folder nor
// a link to one (files, links to files, dangling links) has both flags false.
// On failure (missing, not a folder, no access) answers false; entries read
// before the failure stay appended.
bool ListFolder(const AnsiString& folder, std::vector<FolderEntry>* entries, AnsiString* error);

// True when `path` names a folder (possibly through links) that the process
// may enter.
bool IsEnterableFolder(const AnsiString& path);

// True when `path` can be opened for reading; with `createIfMissing` a missing
// file is created empty first. A folder is not a file and gives false.
bool FileCanBeOpened(const AnsiString& path, bool createIfMissing, AnsiString* error);

// How reading the head of a file went.
enum class HeadStatus : std::uint8_t {
    kRead,        // `size` bytes are in the buffer: the file's first bytes, all
                  // of them when the file is shorter than the buffer
    kNotAFile,    // a folder, FIFO, socket or device: not read, never a report
    kCannotOpen,  // cannot be opened or read for a lasting reason: missing, no
                  // permission, a dangling link, a name too long
    kNotNow,      // could not be read for a reason of the moment (see
                  // ErrorKindOf in os_error.h): the file was not checked
};

struct FileHead {
    HeadStatus status = HeadStatus::kCannotOpen;
    std::size_t size = 0;  // kRead: the bytes in the buffer
    int code = 0;          // otherwise the system's error number, 0 where there is none
    // kRead: the stamp of the file read, taken through the handle that read
    // it (a link's target, not the link).
    FileStamp stamp;
};

// Opens the entry `name` of a held folder (or a whole path with kByPath),
// looks at what it opened, and reads a regular file from its start until
// `size` bytes are in `buffer` or the file ends, however few bytes each read
// answers. Anything else is not read at all, so a FIFO or a device named like
// a report never blocks. A symbolic link is followed: a link to a file is read
// like the file. An interrupted call is retried; a read that would block is
// not. Never changes the file. No error text: it is on the scan's hot path.
FileHead ReadFileHeadAt(FolderHandle folder, const char* name, char* buffer, std::size_t size);
FileHead ReadFileHead(const AnsiString& path, char* buffer, std::size_t size);

enum class MakeFolderResult {
    kCreated,
    kAlreadyThere,  // a folder (or a link to one) already has that name
    kFailed,        // including a file in the way
};

// Creates the one folder `path`; its parent must exist.
MakeFolderResult MakeFolder(const AnsiString& path, AnsiString* error);

// The stamp of the entry, links not followed: a symbolic link's own stamp.
// `exists` is false when there is no such entry.
FileStamp StampEntry(const EntryAt& entry);
inline FileStamp StampEntry(const AnsiString& path) {
    return StampEntry(ByPath(path));
}

// True when both paths name the same directory entry's file (same device and
// inode, links not followed). False when either is missing.
inline bool IsSameFile(const AnsiString& a, const AnsiString& b) {
    return SameFile(StampEntry(a), StampEntry(b));
}

enum class RenameResult {
    kDone,
    kNameTaken,    // `to` exists; nothing changed
    kOtherVolume,  // the two names lie on different file systems; nothing changed
    kFailed,       // `*error` names the path at fault: `to` when the destination is the problem
};

// Renames the entry `from` (a link as the link itself) to `to` in one atomic
// step that never replaces an existing entry, not even one that appears
// while the call runs.
RenameResult RenameNoReplace(const EntryAt& from, const EntryAt& to, AnsiString* error);
inline RenameResult RenameNoReplace(const AnsiString& from, const AnsiString& to,
                                    AnsiString* error) {
    return RenameNoReplace(ByPath(from), ByPath(to), error);
}

// Deletes the entry (a file or a link, never a folder).
bool RemoveEntry(const EntryAt& entry, AnsiString* error);
inline bool RemoveEntry(const AnsiString& path, AnsiString* error) {
    return RemoveEntry(ByPath(path), error);
}

// Flushes the folder's own entries (names made or removed in it) to disk.
bool SyncFolder(FolderHandle folder, const AnsiString& path, AnsiString* error);
bool SyncFolder(const AnsiString& folder, AnsiString* error);

// The source of a move to another file system, held open from the start of
// its copy until it is deleted, so that a change made meanwhile is seen. The
// copy is made in two steps so that a caller can record the new name between
// them: CreateTarget makes the new entry, FillTarget gives it the content.
// Not thread-safe; one object per move.
class CopySource {
  public:
    CopySource();
    ~CopySource();
    CopySource(const CopySource&) = delete;
    CopySource& operator=(const CopySource&) = delete;

    // Opens the entry and notes its stamp. A symbolic link is copied as a
    // link. Fails when it cannot be opened, is neither a regular file nor a
    // link, or another program has it open for writing, where the platform
    // can tell (Linux: a read lease, which only the file's owner or a
    // privileged process can take; Windows: no write sharing).
    bool Open(const EntryAt& source, AnsiString* error);
    const FileStamp& Stamp() const;

    // Creates `target` as a new entry, never replacing one: the empty file
    // (mode 0600 until filled), or the complete link. On a name that exists,
    // answers false with `*taken` set and no error. `*created` gets the new
    // entry's stamp.
    bool CreateTarget(const EntryAt& target, FileStamp* created, bool* taken, AnsiString* error);
    // Gives the target made by CreateTarget everything a move within one
    // file system keeps, and flushes it to disk: the content with its holes
    // (a sparse file stays sparse; the system's copy call is used where the
    // two file systems allow it, a server-side copy on a share), the mode
    // with its set-ID bits, the times, the owner where the process may set
    // it, and the extended attributes (ACLs among them; on Windows the
    // attributes, alternate data streams and security). What the target's
    // file system or the process cannot take is left out, as a move by `mv`
    // or Explorer leaves it out, and named in NotKept. On failure the target
    // is removed.
    bool FillTarget(AnsiString* error);
    // What FillTarget could not give the copy, one short text each
    // ("extended attribute user.origin", "the owner"), for a warning.
    const std::vector<AnsiString>& NotKept() const;
    // A stop requested while FillTarget copies makes it give up the copy
    // between two chunks: the target is removed and the error ends in
    // kStoppedReason.
    void StopOn(const StopToken* stop);

    // True when the source is exactly as it was when opened (size, change
    // and modification times) and nothing opened it for writing since, where
    // the platform can tell. A program that opens it for writing meanwhile
    // waits (Linux) until the copy is given up or the source deleted.
    bool Unchanged(AnsiString* error);

    // True when no other program can be writing to the source while it is
    // held open (Linux: the read lease was granted and the file is not on a
    // share, whose other machines no lease sees, or it is a link; Windows:
    // always, as it is opened without write sharing, which a server enforces
    // for every machine). Otherwise a writer that
    // had it open before may still write to it after Unchanged said yes, and
    // deleting it could cut what that writer goes on to write.
    bool WritersExcluded() const;

    // Deletes the source entry, provided its name still leads to the held file.
    bool DeleteSource(AnsiString* error);

  private:
    struct State;
    std::unique_ptr<State> state_;
};
