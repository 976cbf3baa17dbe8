/*
 * Implements the held-folder calls on POSIX with plain descriptors. Names are looked up with
 * openat, fstatat and mkdirat relative to a held descriptor, and a one-name check together with
 * O_NOFOLLOW keeps a subfolder open from passing through a link. Listing reads entries straight
 * from the descriptor (getdents64 on Linux, a DIR stream over a duplicate elsewhere) and sorts
 * each through KindOf, which calls stat only when no type is given or the entry is a link.
 * FolderHandleBudget turns the soft descriptor limit and a count of /proc/self/fd into a handle
 * budget.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/folder_handle.h"
#include "platform/os_error.h"
#include "platform/posix_io.h"

// kByPath is passed to openat unchanged, so it must be the value that makes openat treat the name
// as a path from the current folder.
static_assert(kByPath == AT_FDCWD, "a name given with kByPath is a path, as with AT_FDCWD");

namespace {

// Always returns false, so a caller can report a failure and return in one statement.
bool SetError(AnsiString* error, const char* op, const AnsiString& path, int code) {
    if (error) *error = OsErrorText(op, path, code);
    return false;
}

// A handle only for looking names up needs no read permission where the
// system has O_PATH.
int OpenFlags(FolderAccess access) {
#if defined(O_PATH)
    // An O_PATH descriptor cannot be listed, so only kLookUp gets one; kList always opens for
    // reading.
    if (access == FolderAccess::kLookUp) return O_PATH | O_DIRECTORY | O_CLOEXEC;
#endif
    (void)access;
    return O_RDONLY | O_DIRECTORY | O_CLOEXEC;
}

// Retries while a signal interrupts the call, so EINTR never reaches a caller as a failure.
int OpenAtNoIntr(int folder, const char* name, int flags) {
    int fd;
    do {
        fd = ::openat(folder, name, flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Reads a later character only while the earlier ones matched, so "" and "." stop after one or two
// reads; "..." is false.
bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// d_type is DT_UNKNOWN on file systems that do not fill it; then an lstat decides, and anything
// neither folder nor link is treated as a regular file. A link is stat-ed once more, following it:
// a dangling link or one to a file stays kOther.
EntryKind KindOf(int folder, const char* name, unsigned char type) {
    struct stat st;
    if (type == DT_UNKNOWN) {
        if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::kOther;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
    }
    if (type == DT_DIR) return EntryKind::kFolder;
    if (type == DT_LNK && ::fstatat(folder, name, &st, 0) == 0 && S_ISDIR(st.st_mode)) {
        return EntryKind::kLinkToFolder;
    }
    return EntryKind::kOther;
}

}  // namespace

bool OpenFolder(const AnsiString& path, FolderAccess access, FolderHandle* folder,
                AnsiString* error) {
    *folder = kNoFolder;
    // An empty path is reported as missing rather than passed to open.
    if (path.empty()) return SetError(error, "opendir", path, ENOENT);
    if (!FitsPathLimit(path)) return SetError(error, "opendir", path, ENAMETOOLONG);
    // O_DIRECTORY makes the open itself fail with ENOTDIR on anything that is no folder.
    const int fd = OpenNoIntr(path.c_str(), OpenFlags(access));
    if (fd < 0) return SetError(error, "opendir", path, errno);
    *folder = fd;
    return true;
}

OpenSubfolderResult OpenSubfolder(FolderHandle parent, const char* name, const AnsiString& path,
                                  FolderAccess access, FolderHandle* folder, AnsiString* error) {
    *folder = kNoFolder;
    // One name, looked up in the held folder itself: O_NOFOLLOW then refuses
    // every link there is on the way.
    if (std::strchr(name, '/') != nullptr || IsDotOrDotDot(name)) {
        // A separator or a dot name would let the lookup leave the held folder, so it is refused
        // before any open.
        SetError(error, "opendir", path, EINVAL);
        return OpenSubfolderResult::kFailed;
    }
    const int fd = OpenAtNoIntr(static_cast<int>(parent), name, OpenFlags(access) | O_NOFOLLOW);
    if (fd >= 0) {
        *folder = fd;
        return OpenSubfolderResult::kOpened;
    }
    // The error text is stored before the result is chosen, so every failing result carries a
    // message.
    const int code = errno;
    SetError(error, "opendir", path, code);
    // EMFILE is the process limit, ENFILE the system's.
    if (code == EMFILE || code == ENFILE) return OpenSubfolderResult::kOutOfHandles;
    // A link refused by O_NOFOLLOW fails with ELOOP, a file with ENOTDIR; only these two need the
    // lstat that tells them apart.
    if (code != ENOTDIR && code != ELOOP) return OpenSubfolderResult::kFailed;
    struct stat st;
    const bool link = ::fstatat(static_cast<int>(parent), name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISLNK(st.st_mode);
    return link ? OpenSubfolderResult::kLink : OpenSubfolderResult::kNotAFolder;
}

bool ReopenFolder(FolderHandle folder, const AnsiString& path, FolderAccess access,
                  FolderHandle* copy, AnsiString* error) {
    *copy = kNoFolder;
    // Opening "." through the descriptor gives a new open with its own read position and the
    // access asked for, which dup would not.
    const int fd = OpenAtNoIntr(static_cast<int>(folder), ".", OpenFlags(access));
    if (fd < 0) return SetError(error, "opendir", path, errno);
    *copy = fd;
    return true;
}

bool OpenParentFolder(FolderHandle folder, FolderHandle* parent) {
    *parent = kNoFolder;
    const int fd = OpenAtNoIntr(static_cast<int>(folder), "..", OpenFlags(FolderAccess::kLookUp));
    if (fd < 0) return false;
    // At the root ".." names the folder itself, which the matching device and inode reveal; the
    // extra descriptor is closed before returning false.
    if (SameFile(StampFolder(fd), StampFolder(folder))) {  // the root is its own parent
        ::close(fd);
        return false;
    }
    *parent = fd;
    return true;
}

MakeSubfolderResult MakeSubfolder(FolderHandle parent, const char* name, const AnsiString& path,
                                  AnsiString* error) {
    // Mode 0777 is narrowed by the process umask. EEXIST is reported whatever holds the name.
    if (::mkdirat(static_cast<int>(parent), name, 0777) == 0) return MakeSubfolderResult::kCreated;
    const int code = errno;
    SetError(error, "mkdir", path, code);
    return code == EEXIST ? MakeSubfolderResult::kAlreadyThere : MakeSubfolderResult::kFailed;
}

void CloseFolder(FolderHandle folder) {
    // Both kNoFolder (-1) and kByPath (-100) are negative, so neither is closed.
    if (folder >= 0) ::close(static_cast<int>(folder));
}

FileStamp StampFolder(FolderHandle folder) {
    struct stat st;
    // On failure the default stamp, with exists false, is returned.
    if (::fstat(static_cast<int>(folder), &st) != 0) return {};
    return StampOf(st);
}

bool ReadFolderEntries(FolderHandle folder, const AnsiString& path, FolderEntrySink& sink,
                       AnsiString* error) {
    const int fd = static_cast<int>(folder);
#if defined(__linux__)
    // getdents64 straight into a buffer of this thread: no DIR stream to make
    // for a folder that is already open.
    alignas(8) static thread_local char buffer[32 * 1024];
    for (;;) {
        // Reads from the descriptor's current position and moves it on; 0 means the end.
        const ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return SetError(error, "readdir", path, errno);
        }
        if (n == 0) return true;
        for (ssize_t at = 0; at < n;) {
            const auto* d = reinterpret_cast<const struct dirent64*>(buffer + at);
            // The step to the next record is taken before any skip, so the continue below cannot
            // loop on one record.
            at += d->d_reclen;
            const char* name = d->d_name;
            if (IsDotOrDotDot(name)) continue;
            sink.Entry(name, std::strlen(name), KindOf(fd, name, d->d_type));
        }
    }
#else
    // closedir closes the descriptor under the stream, so the stream gets a duplicate and the
    // caller keeps its own; until fdopendir takes the duplicate over, copy closes it on failure.
    Fd copy(::dup(fd));
    if (copy.get() < 0) return SetError(error, "readdir", path, errno);
    DIR* dir = ::fdopendir(copy.get());
    if (!dir) return SetError(error, "readdir", path, errno);
    copy.Release();
    bool ok = true;
    for (;;) {
        // readdir returns null both at the end and on error; only a set errno tells them apart.
        errno = 0;
        const dirent* d = ::readdir(dir);
        if (!d) {
            if (errno != 0) ok = SetError(error, "readdir", path, errno);
            break;
        }
        if (IsDotOrDotDot(d->d_name)) continue;
        // KindOf looks names up through the original descriptor, which names the same folder.
        sink.Entry(d->d_name, std::strlen(d->d_name), KindOf(fd, d->d_name, d->d_type));
    }
    ::closedir(dir);
    return ok;
#endif
}

namespace {

// The descriptors the process has open, counted in /proc/self/fd (less the
// one that lists it); 0 when they cannot be counted.
std::size_t OpenDescriptors() {
    // This descriptor is itself listed in the folder, which the subtraction below takes off.
    const int fd = OpenNoIntr("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::size_t count = 0;
    if (DIR* dir = ::fdopendir(fd)) {
        while (const dirent* d = ::readdir(dir)) {
            if (!IsDotOrDotDot(d->d_name)) ++count;
        }
        ::closedir(dir);
    } else {
        ::close(fd);
    }
    return count > 0 ? count - 1 : 0;
}

}  // namespace

std::size_t FolderHandleBudget() {
    // Descriptors kept for the rest of the work: the journal and its lock,
    // the output folder, a copy's source and target, the log, a folder being
    // reached, with room to spare.
    constexpr std::size_t kMargin = 16;
    struct rlimit limit;
    // With no limit, or none readable, a fixed 4096 is used.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 4096;
    const auto soft = static_cast<std::size_t>(limit.rlim_cur);
    std::size_t open = OpenDescriptors();
    if (open == 0) open = soft / 4;  // a guess where /proc is missing
    const std::size_t used = open + kMargin;
    // Never so big that a walk keeps more folders open than it can use.
    return std::min<std::size_t>(soft > used ? soft - used : 0, std::size_t{1} << 16);
}
