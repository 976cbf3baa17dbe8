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
#include <functional>
#include <vector>

#include "platform/ansi_string.h"
#include "platform/path.h"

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

// Opens `path`, reads up to `size` bytes from its start into `buffer` with a
// single read, and closes it. Answers the number of bytes read (0 for an empty
// file), or -1 when the file cannot be opened or read (a folder cannot be
// read). Never blocks on a FIFO. No error text: it is on the scan's hot path.
long ReadFileHead(const AnsiString& path, char* buffer, std::size_t size);

enum class MakeFolderResult {
    kCreated,
    kAlreadyThere,  // a folder (or a link to one) already has that name
    kFailed,        // including a file in the way
};

// Creates the one folder `path`; its parent must exist.
MakeFolderResult MakeFolder(const AnsiString& path, AnsiString* error);

// True when both paths name the same directory entry's file (same device and
// inode, links not followed). False when either is missing.
bool IsSameFile(const AnsiString& a, const AnsiString& b);

// The destination to try on attempt 1, 2, ...; an empty text ends the tries.
// All candidates must lie in the same folder.
using DestinationNamer = std::function<AnsiString(int attempt)>;

// Moves the file `from` (a symbolic link moves as the link itself) to the
// first candidate name from `nameFor` that is free. A name is claimed
// atomically: an existing entry is never replaced, even one that appears
// while the move runs. Across file systems the file is copied (content, mode,
// times) to a temporary name in the destination folder, flushed to disk, given
// its final name, and only then is `from` deleted; if the copy fails, or
// `from` cannot be deleted, the copy is removed again. So at every moment at
// least one whole copy exists.
// Answers true and sets `*destination` to the claimed name on success; on
// failure answers false, sets `*error`, and `from` is untouched.
bool MoveFileNoReplace(const AnsiString& from, const DestinationNamer& nameFor,
                       AnsiString* destination, AnsiString* error);

// Test seam: when set to n >= 0, every cross-file-system copy started after
// the call fails with an I/O error once n bytes have been written. -1 (the
// default) turns it off. Only tests call this.
void SetCopyFaultAfterBytesForTesting(std::int64_t bytes);
