/*
 * Walks from the effective user's home folder, taken from the account database, down ".local",
 * "state" and "rptscan" one openat at a time without following links, and opens files relative to
 * that held folder. Every file is checked twice: by fstatat on the name before opening, so only
 * regular files are ever opened, and by fstat on the descriptor after, so the file actually held
 * is the one judged. A PrivateFile keeps its descriptor in handle_; Open closes any earlier one
 * first, and ReadAt, Append and Sync expect an open file. Errors reach callers as "op(path):
 * reason" through Fail, and trust refusals through Refuse.
 */
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <vector>

#include "platform/os_error.h"
#include "platform/path.h"
#include "platform/posix_io.h"
#include "platform/private_file.h"

namespace {

// Writes the errno text when a buffer is given and answers false, so bool methods can return it
// directly; PrivateResult methods return kFailed after it.
bool Fail(AnsiString* error, const char* op, const AnsiString& path, int code) {
    if (error) *error = OsErrorText(op, path, code);
    return false;
}

// For refusals that carry no errno: the entry exists, but the checks turned it down.
bool Refuse(AnsiString* error, const AnsiString& path, const char* why) {
    if (error) *error = "open(" + path + "): " + why;
    return false;
}

// Why a file or folder of this account cannot be trusted, or null.
const char* Untrusted(const struct stat& st, bool folder) {
    // The kind is tested first, so the owner and mode reasons below only ever describe a file or
    // folder of the expected kind.
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) {
        return folder ? "not a folder" : "not a regular file";
    }
    // The effective user, the same account whose home folder OpenStateFolder uses.
    if (st.st_uid != ::geteuid()) return "owned by another account";
    // Mode 0644 passes (0644 & 0022 is 0); mode 0664 is refused for its group write bit.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "others may write it";
    // Only files must have one link; a folder's count also includes its own "." and each
    // subfolder's "..".
    if (!folder && st.st_nlink != 1) return "it has more than one name (a hard link)";
    return nullptr;
}

// Relative to a held folder descriptor, so each step resolves from what was already opened, not
// from a path text that may change between steps.
int OpenAt(int folder, const char* name, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::openat(folder, name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

PrivateResult OpenStateFolder(bool create, OwnedFolder* folder, AnsiString* path,
                              AnsiString* error) {
    // sysconf answers -1 when it gives no size; 16384 bytes is then the first try.
    const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    int code;
    // Doubles on ERANGE up to 1 MiB: from 16384 the sizes go 32768, and so on to 1048576; an
    // ERANGE at that size leaves the loop with code set and is reported below.
    while ((code = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found)) ==
               ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    const AnsiString account = "user " + std::to_string(::geteuid());
    if (code != 0) {
        Fail(error, "getpwuid", account, code);
        return PrivateResult::kFailed;
    }
    // Only an absolute home folder is used; an empty or relative pw_dir would resolve against the
    // current folder.
    if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
        if (error) *error = "getpwuid(" + account + "): the account has no home folder";
        return PrivateResult::kFailed;
    }
    AnsiString at = found->pw_dir;
    Fd held(OpenNoIntr(at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (held.get() < 0) {
        // Without a home folder there is no state folder either.
        if (errno == ENOENT && !create) return PrivateResult::kMissing;
        Fail(error, "opendir", at, errno);
        return PrivateResult::kFailed;
    }
    // O_NOFOLLOW at every step makes a planted symbolic link fail the open instead of being
    // followed. For pw_dir "/home/u", at ends as "/home/u/.local/state/rptscan".
    for (const char* name : {".local", "state", "rptscan"}) {
        // A pw_dir of "/" already ends in a separator and is not doubled.
        if (at.back() != '/') at += '/';
        at += name;
        const bool last = std::string_view(name) == "rptscan";
        int next = OpenAt(held.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT) {
            if (!create) return PrivateResult::kMissing;
            // Each made folder is 0700. EEXIST is accepted when another process made the name
            // after the failed open; the second open then takes it.
            if (::mkdirat(held.get(), name, 0700) != 0 && errno != EEXIST) {
                Fail(error, "mkdir", at, errno);
                return PrivateResult::kFailed;
            }
            next = OpenAt(held.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            Fail(error, "opendir", at, errno);
            return PrivateResult::kFailed;
        }
        // Closes the parent, so one descriptor is held at a time.
        held.Reset(next);
        // Only "rptscan" is checked for owner and write bits; the folders above it only need to be
        // folders.
        if (last) {
            struct stat st;
            if (::fstat(held.get(), &st) != 0) {
                Fail(error, "fstat", at, errno);
                return PrivateResult::kFailed;
            }
            if (const char* why = Untrusted(st, true)) {
                if (error) *error = "opendir(" + at + "): " + why;
                return PrivateResult::kFailed;
            }
        }
    }
    // Ownership moves to the caller, so the destructor of held closes nothing.
    folder->Reset(held.Release());
    *path = WithSeparator(at);
    return PrivateResult::kOpened;
}

PrivateFile::~PrivateFile() {
    Close();
}

PrivateResult PrivateFile::Open(FolderHandle folder, const AnsiString& name, const AnsiString& path,
                                Mode mode, AnsiString* error) {
    // Closing first keeps a reused object from holding two descriptors.
    Close();
    path_ = path;
    const int dir = static_cast<int>(folder);
    // What the name is is looked at before it is opened, so that a device or
    // a FIFO is never opened at all.
    struct stat before;
    const bool present = ::fstatat(dir, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) == 0;
    if (!present && errno != ENOENT) {
        Fail(error, "stat", path, errno);
        return PrivateResult::kFailed;
    }
    if (present && mode == Mode::kCreateNew) return PrivateResult::kMissing;
    if (!present && (mode == Mode::kRead || mode == Mode::kWrite)) return PrivateResult::kMissing;
    if (present) {
        // With AT_SYMLINK_NOFOLLOW a link shows up as a link here and gets its own reason.
        const char* why = S_ISLNK(before.st_mode) ? "a symbolic link" : Untrusted(before, false);
        if (why != nullptr) {
            Refuse(error, path, why);
            return PrivateResult::kFailed;
        }
    }
    // O_NONBLOCK keeps an entry that became a FIFO since the stat from making open wait; O_APPEND
    // puts every write at the end.
    int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    flags |= mode == Mode::kRead ? O_RDONLY : O_RDWR | O_APPEND;
    // O_EXCL fails the create when someone made the name since the stat; 0600 is the mode asked
    // for.
    if (!present) flags |= O_CREAT | O_EXCL;
    Fd fd(OpenAt(dir, name.c_str(), flags, 0600));
    if (fd.get() < 0) {
        // A name that appeared since the stat answers kMissing.
        if (!present && errno == EEXIST) return PrivateResult::kMissing;
        Fail(error, "open", path, errno);
        return PrivateResult::kFailed;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) {
        Fail(error, "fstat", path, errno);
        return PrivateResult::kFailed;
    }
    // Judged again on the descriptor, which also covers a file just created.
    if (const char* why = Untrusted(st, false)) {
        Refuse(error, path, why);
        return PrivateResult::kFailed;
    }
    // A different device or inode means the name was swapped between the stat and the open.
    if (present && (st.st_dev != before.st_dev || st.st_ino != before.st_ino)) {
        Refuse(error, path, "it was replaced while it was opened");
        return PrivateResult::kFailed;
    }
    handle_ = fd.Release();
    return PrivateResult::kOpened;
}

FileStamp PrivateFile::Stamp() const {
    struct stat st;
    // Closed, or an fstat that fails, gives a default FileStamp.
    if (handle_ == kClosed || ::fstat(static_cast<int>(handle_), &st) != 0) return {};
    return StampOf(st);
}

bool PrivateFile::ReadAt(std::int64_t offset, char* buffer, std::size_t size, std::size_t* got,
                         AnsiString* error) {
    for (;;) {
        // pread leaves the file offset alone; EINTR is retried, and n is 0 at the end of the file.
        const ssize_t n = ::pread(static_cast<int>(handle_), buffer, size, offset);
        if (n >= 0) {
            *got = static_cast<std::size_t>(n);
            return true;
        }
        if (errno != EINTR) return Fail(error, "read", path_, errno);
    }
}

bool PrivateFile::Append(const AnsiString& text, AnsiString* error) {
    // WriteFully loops over partial writes and retries EINTR.
    if (const int code = WriteFully(static_cast<int>(handle_), text.data(), text.size())) {
        return Fail(error, "write", path_, code);
    }
    return true;
}

bool PrivateFile::Sync(AnsiString* error) {
    // fdatasync flushes the data and the size needed to read it back.
    if (::fdatasync(static_cast<int>(handle_)) != 0) return Fail(error, "fdatasync", path_, errno);
    return true;
}

void PrivateFile::Close() {
    // handle_ becomes kClosed, so a second Close or the destructor does nothing.
    if (handle_ != kClosed) ::close(static_cast<int>(handle_));
    handle_ = kClosed;
}

bool ReplaceEntryIn(FolderHandle folder, const AnsiString& from, const AnsiString& to,
                    const AnsiString& path, AnsiString* error) {
    const int dir = static_cast<int>(folder);
    // Both names are resolved in the same held folder; rename replaces an existing `to` in one
    // step.
    if (::renameat(dir, from.c_str(), dir, to.c_str()) != 0) {
        return Fail(error, "rename", path, errno);
    }
    return true;
}

bool CanonicalFolderText(FolderHandle folder, const AnsiString& path, AnsiString* canonical,
                         AnsiString* error) {
    // The folder the handle holds, wherever its text leads by now.
    const AnsiString link = "/proc/self/fd/" + std::to_string(static_cast<int>(folder));
    char buffer[PATH_MAX + 1];
    // readlink writes no NUL, so only the n bytes it gives are used.
    const ssize_t n = ::readlink(link.c_str(), buffer, PATH_MAX);
    // Where /proc is missing or the answer is not an absolute path, the fallback resolves the path
    // text instead of the handle.
    if (n > 0 && buffer[0] == '/') {
        canonical->assign(buffer, static_cast<std::size_t>(n));
        return true;
    }
    // With a null buffer realpath allocates the result with malloc, which free gives back.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return Fail(error, "realpath", path, errno);
    *canonical = resolved;
    ::free(resolved);
    return true;
}
