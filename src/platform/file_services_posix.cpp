#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <memory>

#include "platform/file_services.h"
#include "platform/os_error.h"
#include "platform/posix_io.h"
#include "platform/test_seams.h"

namespace {

std::atomic<std::int64_t> g_copyFaultAfterBytes{-1};

bool SetError(AnsiString* error, const char* op, const AnsiString& path, int code) {
    if (error) *error = OsErrorText(op, path, code);
    return false;
}

bool SetReason(AnsiString* error, const char* op, const AnsiString& path, const char* reason) {
    if (error) *error = AnsiString(op) + "(" + path + "): " + reason;
    return false;
}

constexpr const char* kOpenForWriting = "another program has the file open for writing";

// 0 on success, else the errno. Never replaces `to`. Falls back to link and
// unlink where the file system does not know RENAME_NOREPLACE.
int RenameNoReplaceCode(const AnsiString& from, const AnsiString& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    if (::unlink(from.c_str()) != 0) {
        const int code = errno;
        ::unlink(to.c_str());
        return code;
    }
    return 0;
}

// Which of the two names a failed rename is about: the destination when its
// folder is the problem (no write access, read-only, full), else the source.
const AnsiString& BlameOfRename(const AnsiString& from, const AnsiString& to, int code) {
    switch (code) {
        case ENOSPC:
        case EDQUOT:
        case EMLINK:
            return to;
        case EACCES:
        case EPERM:
        case EROFS:
            return ::faccessat(AT_FDCWD, FolderOf(to).c_str(), W_OK | X_OK, AT_EACCESS) != 0 ? to
                                                                                             : from;
        case ENOENT:
        case ENOTDIR: {
            struct stat st;
            return ::lstat(from.c_str(), &st) == 0 ? to : from;
        }
        case ENAMETOOLONG:
            return to.size() > from.size() ? to : from;
        default:
            return from;
    }
}

// 0 or errno. Writes all of `data`, honouring the test seam: past the set
// byte count the write fails with EIO.
int WriteCopied(int fd, const char* data, std::size_t size, std::int64_t* written) {
    const std::int64_t faultAt = g_copyFaultAfterBytes.load();
    std::size_t allowed = size;
    if (faultAt >= 0 && *written + static_cast<std::int64_t>(size) > faultAt) {
        allowed = static_cast<std::size_t>(faultAt - *written);
    }
    if (const int code = WriteFully(fd, data, allowed)) return code;
    *written += static_cast<std::int64_t>(allowed);
    return allowed < size ? EIO : 0;
}

// A lease holder is sent SIGIO when another program opens the file for
// writing. Its default action ends the process; ignore it unless the program
// has a handler of its own (the lease state is polled, not signalled).
void IgnoreLeaseBreakSignal() {
    static const bool done = [] {
        struct sigaction old {};
        if (::sigaction(SIGIO, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
            ::signal(SIGIO, SIG_IGN);
        }
        return true;
    }();
    (void)done;
}

}  // namespace

bool ListFolder(const AnsiString& folder, std::vector<FolderEntry>* entries, AnsiString* error) {
    if (!FitsPathLimit(folder)) return SetError(error, "opendir", folder, ENAMETOOLONG);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return SetError(error, "opendir", folder, errno);
    const int dirFd = ::dirfd(dir);
    bool ok = true;
    for (;;) {
        errno = 0;
        const dirent* d = ::readdir(dir);
        if (!d) {
            if (errno != 0) ok = SetError(error, "readdir", folder, errno);
            break;
        }
        const char* name = d->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        FolderEntry entry;
        entry.name = name;
        unsigned char type = d->d_type;
        struct stat st;
        if (type == DT_UNKNOWN && ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
        }
        if (type == DT_DIR) {
            entry.isFolder = true;
        } else if (type == DT_LNK) {
            entry.isLinkToFolder = ::fstatat(dirFd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        entries->push_back(std::move(entry));
    }
    ::closedir(dir);
    return ok;
}

bool IsEnterableFolder(const AnsiString& path) {
    if (path.empty() || !FitsPathLimit(path)) return false;
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;  // as chdir would judge
}

bool FileCanBeOpened(const AnsiString& path, bool createIfMissing, AnsiString* error) {
    if (path.empty()) return SetError(error, "open", path, ENOENT);
    if (!FitsPathLimit(path)) return SetError(error, "open", path, ENAMETOOLONG);
    const int flags =
        O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (createIfMissing ? O_CREAT : 0);
    Fd fd(OpenNoIntr(path.c_str(), flags, 0666));
    if (fd.get() < 0) return SetError(error, "open", path, errno);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return SetError(error, "fstat", path, errno);
    if (S_ISDIR(st.st_mode)) return SetError(error, "open", path, EISDIR);
    return true;
}

long ReadFileHead(const AnsiString& path, char* buffer, std::size_t size) {
    if (path.empty() || !FitsPathLimit(path)) return -1;
    // O_NONBLOCK: a FIFO named like a report must not hang the scan; it has no
    // effect on regular files.
    const int fd = OpenNoIntr(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    ssize_t n;
    do {
        n = ::read(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    return n < 0 ? -1 : static_cast<long>(n);
}

MakeFolderResult MakeFolder(const AnsiString& path, AnsiString* error) {
    if (path.empty() || !FitsPathLimit(path)) {
        SetError(error, "mkdir", path, path.empty() ? ENOENT : ENAMETOOLONG);
        return MakeFolderResult::kFailed;
    }
    if (::mkdir(path.c_str(), 0777) == 0) return MakeFolderResult::kCreated;
    const int code = errno;
    struct stat st;
    if (code == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return MakeFolderResult::kAlreadyThere;
    }
    SetError(error, "mkdir", path, code);
    return MakeFolderResult::kFailed;
}

bool IsSameFile(const AnsiString& a, const AnsiString& b) {
    return SameFile(StampEntry(a), StampEntry(b));
}

FileStamp StampEntry(const AnsiString& path) {
    struct stat st;
    if (path.empty() || !FitsPathLimit(path) || ::lstat(path.c_str(), &st) != 0) return {};
    return StampOf(st);
}

RenameResult RenameNoReplace(const AnsiString& from, const AnsiString& to, AnsiString* error) {
    if (!FitsPathLimit(from) || !FitsPathLimit(to)) {
        SetError(error, "rename", FitsPathLimit(from) ? to : from, ENAMETOOLONG);
        return RenameResult::kFailed;
    }
    const int code = RenameNoReplaceCode(from, to);
    if (code == 0) return RenameResult::kDone;
    if (code == EEXIST || code == ENOTEMPTY) return RenameResult::kNameTaken;
    if (code == EXDEV) return RenameResult::kOtherVolume;
    SetError(error, "rename", BlameOfRename(from, to, code), code);
    return RenameResult::kFailed;
}

bool RemoveEntry(const AnsiString& path, AnsiString* error) {
    if (::unlink(path.c_str()) != 0) return SetError(error, "unlink", path, errno);
    return true;
}

bool SyncFolder(const AnsiString& folder, AnsiString* error) {
    Fd fd(OpenNoIntr(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return SetError(error, "open", folder, errno);
    if (::fsync(fd.get()) != 0) return SetError(error, "fsync", folder, errno);
    if (const int code = fd.Close()) return SetError(error, "close", folder, code);
    return true;
}

struct CopySource::State {
    AnsiString path;
    FileStamp stamp;
    struct stat st {};
    Fd in;                // the open regular file; none for a link
    bool leased = false;  // a read lease is held on `in`
    AnsiString linkTarget;
    AnsiString target;  // made by CreateTarget
    Fd out;
};

CopySource::CopySource() : state_(std::make_unique<State>()) {}
CopySource::~CopySource() = default;

const FileStamp& CopySource::Stamp() const {
    return state_->stamp;
}

bool CopySource::Open(const AnsiString& path, AnsiString* error) {
    State& s = *state_;
    s.path = path;
    if (!FitsPathLimit(path)) return SetError(error, "open", path, ENAMETOOLONG);
    if (::lstat(path.c_str(), &s.st) != 0) return SetError(error, "lstat", path, errno);
    if (S_ISLNK(s.st.st_mode)) {
        std::vector<char> buf(static_cast<std::size_t>(PATH_MAX) + 1);
        const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
        if (n < 0 || static_cast<std::size_t>(n) >= buf.size()) {
            return SetError(error, "readlink", path, n < 0 ? errno : ENAMETOOLONG);
        }
        s.linkTarget.assign(buf.data(), static_cast<std::size_t>(n));
        s.stamp = StampOf(s.st);
        return true;
    }
    if (!S_ISREG(s.st.st_mode)) return SetError(error, "copy", path, EOPNOTSUPP);
    s.in.Reset(OpenNoIntr(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (s.in.get() < 0) return SetError(error, "open", path, errno);
    if (::fstat(s.in.get(), &s.st) != 0) return SetError(error, "fstat", path, errno);
    if (!S_ISREG(s.st.st_mode)) return SetError(error, "copy", path, EOPNOTSUPP);
    s.stamp = StampOf(s.st);
    // A read lease is refused while any program has the file open for
    // writing, and is broken when one opens it later.
    IgnoreLeaseBreakSignal();
    if (::fcntl(s.in.get(), F_SETLEASE, F_RDLCK) == 0) {
        s.leased = true;
    } else if (errno == EAGAIN || errno == EBUSY) {
        return SetReason(error, "copy", path, kOpenForWriting);
    }
    return true;
}

bool CopySource::CreateTarget(const AnsiString& target, FileStamp* created, bool* taken,
                              AnsiString* error) {
    State& s = *state_;
    *taken = false;
    if (!FitsPathLimit(target)) return SetError(error, "open", target, ENAMETOOLONG);
    struct stat st;
    if (!s.linkTarget.empty()) {
        if (::symlink(s.linkTarget.c_str(), target.c_str()) != 0) {
            *taken = errno == EEXIST;
            return *taken ? false : SetError(error, "symlink", target, errno);
        }
        if (::lstat(target.c_str(), &st) != 0) {
            const int code = errno;
            ::unlink(target.c_str());
            return SetError(error, "lstat", target, code);
        }
    } else {
        s.out.Reset(OpenNoIntr(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (s.out.get() < 0) {
            *taken = errno == EEXIST;
            return *taken ? false : SetError(error, "open", target, errno);
        }
        if (::fstat(s.out.get(), &st) != 0) {
            const int code = errno;
            s.out.Close();
            ::unlink(target.c_str());
            return SetError(error, "fstat", target, code);
        }
    }
    s.target = target;
    *created = StampOf(st);
    return true;
}

bool CopySource::FillTarget(AnsiString* error) {
    State& s = *state_;
    const auto fail = [&](const char* op, const AnsiString& path, int code) {
        s.out.Close();
        ::unlink(s.target.c_str());
        return SetError(error, op, path, code);
    };
    const struct timespec times[2] = {s.st.st_atim, s.st.st_mtim};
    if (!s.linkTarget.empty()) {
        // Owner and times of the link itself; a process that may not give
        // the link its owner keeps its own.
        if (::fchownat(AT_FDCWD, s.target.c_str(), s.st.st_uid, s.st.st_gid, AT_SYMLINK_NOFOLLOW) !=
                0 &&
            errno != EPERM) {
            return fail("lchown", s.target, errno);
        }
        if (::utimensat(AT_FDCWD, s.target.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
            return fail("utimensat", s.target, errno);
        }
        return true;
    }
    static constexpr std::size_t kChunk = 1 << 16;
    std::vector<char> buffer(kChunk);
    std::int64_t written = 0;
    for (off_t offset = 0;;) {
        // A writer waits while the lease is held: give it up at once.
        if (s.leased && ::fcntl(s.in.get(), F_GETLEASE) != F_RDLCK) {
            s.in.Close();
            s.out.Close();
            ::unlink(s.target.c_str());
            return SetReason(error, "copy", s.path, kOpenForWriting);
        }
        const ssize_t n = ::pread(s.in.get(), buffer.data(), kChunk, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("read", s.path, errno);
        }
        if (n == 0) break;
        offset += n;
        if (const int code =
                WriteCopied(s.out.get(), buffer.data(), static_cast<std::size_t>(n), &written)) {
            return fail("write", s.target, code);
        }
    }
    // The owner first: a change of owner clears the set-user-ID bits.
    if (::fchown(s.out.get(), s.st.st_uid, s.st.st_gid) != 0 && errno != EPERM) {
        return fail("chown", s.target, errno);
    }
    if (::fchmod(s.out.get(), s.st.st_mode & 07777) != 0) return fail("chmod", s.target, errno);
    if (::futimens(s.out.get(), times) != 0) return fail("utimens", s.target, errno);
    if (::fsync(s.out.get()) != 0) return fail("fsync", s.target, errno);
    if (const int code = s.out.Close()) return fail("close", s.target, code);
    return true;
}

bool CopySource::Unchanged(AnsiString* error) {
    State& s = *state_;
    struct stat st;
    if (s.leased && s.in.get() < 0) return SetReason(error, "copy", s.path, kOpenForWriting);
    if (s.in.get() >= 0) {
        if (::fstat(s.in.get(), &st) != 0) return SetError(error, "fstat", s.path, errno);
        if (s.leased && ::fcntl(s.in.get(), F_GETLEASE) != F_RDLCK) {
            s.in.Close();  // the writer waits until the lease is given up
            return SetReason(error, "copy", s.path, kOpenForWriting);
        }
    } else if (::lstat(s.path.c_str(), &st) != 0) {
        return SetError(error, "lstat", s.path, errno);
    }
    const FileStamp now = StampOf(st);
    if (now.size != s.stamp.size || now.mtimeNs != s.stamp.mtimeNs ||
        now.ctimeNs != s.stamp.ctimeNs || !SameFile(now, s.stamp)) {
        return SetReason(error, "copy", s.path, "the file changed while it was copied");
    }
    return true;
}

bool CopySource::DeleteSource(AnsiString* error) {
    State& s = *state_;
    if (!SameFile(StampEntry(s.path), s.stamp)) {
        return SetReason(error, "unlink", s.path, "the name no longer leads to the copied file");
    }
    if (::unlink(s.path.c_str()) != 0) return SetError(error, "unlink", s.path, errno);
    s.in.Close();
    return true;
}

void SetCopyFaultAfterBytesForTesting(std::int64_t bytes) {
    g_copyFaultAfterBytes = bytes;
}
