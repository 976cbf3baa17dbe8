// Folders held open, so that names are looked up in the folder that was
// reached and not wherever its path leads now: a folder that is renamed or
// replaced by a symbolic link after it was opened cannot redirect a lookup in
// it. The scan walks, checks and moves through these so that it never
// reaches anything outside the tree it was given. One implementation per
// platform (folder_handle_posix.cpp here).
//
// A FolderHandle is a plain value (a descriptor on POSIX, a HANDLE on
// Windows); OwnedFolder closes one. Every function may be called from several
// threads at once, never throws (except std::bad_alloc) and, where it takes
// `AnsiString* error`, stores "op(path): reason" there on failure (the
// pointer may be null). `path` arguments only name the folder in messages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ansi_string.h"
#include "platform/file_stamp.h"

using FolderHandle = std::intptr_t;

// No folder.
inline constexpr FolderHandle kNoFolder = -1;
// Not a held folder: a name given with it is a whole path, taken as typed
// (from the current folder when relative).
#if defined(_WIN32)
inline constexpr FolderHandle kByPath = 0;
#else
inline constexpr FolderHandle kByPath = -100;  // AT_FDCWD
#endif

// What a held folder is for: kList to read its entries (which needs read
// permission), kLookUp only to reach names in it.
enum class FolderAccess { kList, kLookUp };

// Opens the folder `path` names, following symbolic links as the text leads.
bool OpenFolder(const AnsiString& path, FolderAccess access, FolderHandle* folder,
                AnsiString* error);

enum class OpenSubfolderResult {
    kOpened,
    kLink,          // a symbolic link (or junction), wherever it leads
    kNotAFolder,    // a file or anything else that is no folder
    kOutOfHandles,  // the process or the system has no handle left for it
    kFailed,        // missing, no access, ...
};

// Opens the entry `name` (one name, no separator) of the held folder `parent`
// without following a link.
OpenSubfolderResult OpenSubfolder(FolderHandle parent, const char* name, const AnsiString& path,
                                  FolderAccess access, FolderHandle* folder, AnsiString* error);

// Opens the held folder once more, as a handle of its own.
bool ReopenFolder(FolderHandle folder, const AnsiString& path, FolderAccess access,
                  FolderHandle* copy, AnsiString* error);

// Opens the folder that holds the held folder `folder` (its ".."); false at
// the root of the file system, or when it cannot be opened.
bool OpenParentFolder(FolderHandle folder, FolderHandle* parent);

// Creates the folder `name` in the held folder `parent`. kAlreadyThere when
// the name is taken, whatever by (open it to find out what it is), with
// `*error` saying that it exists for a caller that needed a new folder.
enum class MakeSubfolderResult { kCreated, kAlreadyThere, kFailed };
MakeSubfolderResult MakeSubfolder(FolderHandle parent, const char* name, const AnsiString& path,
                                  AnsiString* error);

void CloseFolder(FolderHandle folder);

// The device and file number of the held folder (`exists` false on failure).
FileStamp StampFolder(FolderHandle folder);

enum class EntryKind : std::uint8_t {
    kOther,         // files, links to files, dangling links, anything else
    kFolder,        // a real folder, not reached through a link
    kLinkToFolder,  // a symbolic link (or junction) that leads to a folder
};

// Receives the entries of a listing one by one. `name` is valid only during
// the call and is not NUL-terminated at `length` on every platform.
class FolderEntrySink {
  public:
    virtual void Entry(const char* name, std::size_t length, EntryKind kind) = 0;

  protected:
    ~FolderEntrySink() = default;
};

// Lists the held folder (opened with kList; excluding "." and ".."), in the
// order the file system yields its entries. Each folder may be listed once. False on failure;
// the entries read before it have been passed on.
bool ReadFolderEntries(FolderHandle folder, const AnsiString& path, FolderEntrySink& sink,
                       AnsiString* error);

// How many handles a walk may hold at once, folders and the files it reads
// alike: what the process may still open now (on POSIX the soft descriptor
// limit less the descriptors already open) less a margin for the files the
// rest of the work opens (a journal and its lock, a copy's two ends, the log).
std::size_t FolderHandleBudget();

// Owns one held folder and closes it on every path out of a scope.
class OwnedFolder {
  public:
    OwnedFolder() = default;
    explicit OwnedFolder(FolderHandle folder) : folder_(folder) {}
    OwnedFolder(OwnedFolder&& other) noexcept : folder_(other.Release()) {}
    OwnedFolder& operator=(OwnedFolder&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    ~OwnedFolder() { Reset(kNoFolder); }

    FolderHandle get() const { return folder_; }
    bool held() const { return folder_ != kNoFolder; }
    FolderHandle Release() {
        const FolderHandle folder = folder_;
        folder_ = kNoFolder;
        return folder;
    }
    void Reset(FolderHandle folder) {
        if (folder_ != kNoFolder && folder_ != kByPath) CloseFolder(folder_);
        folder_ = folder;
    }

  private:
    FolderHandle folder_ = kNoFolder;
};
