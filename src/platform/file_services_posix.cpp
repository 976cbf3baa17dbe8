#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/file_services.h"
#include "platform/os_error.h"
#include "platform/posix_io.h"

namespace {

std::atomic<std::int64_t> g_copyFaultAfterBytes{-1};

bool SetError(AnsiString* error, const char* op, const AnsiString& path, int code) {
    if (error) *error = OsErrorText(op, path, code);
    return false;
}

// 0 on success, else the errno. Never replaces `to`. Falls back to link and
// unlink where the file system does not know RENAME_NOREPLACE.
int RenameNoReplace(const AnsiString& from, const AnsiString& to) {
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

int SyncFolder(const AnsiString& folder) {
    Fd fd(OpenNoIntr(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return errno;
    if (::fsync(fd.get()) != 0) return errno;
    return fd.Close();
}

AnsiString TemporaryName(const AnsiString& folder) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    // The name must not contain the scan's search key, so that a copy left by
    // a crash is never listed as a report candidate.
    return folder + kPathSeparator + ".partial-move-" + suffix;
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

// Copies the regular file open as `in` into the new file `tmp` and flushes it.
// 0 on success; EEXIST when `tmp` was already taken (nothing created); any
// other errno with `*error` set and the partial `tmp` removed.
int CopyRegularFile(int in, const AnsiString& from, const struct stat& st, const AnsiString& tmp,
                    AnsiString* error) {
    Fd out(OpenNoIntr(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.get() < 0) {
        const int code = errno;
        if (code != EEXIST) SetError(error, "open", tmp, code);
        return code;
    }
    const auto fail = [&](const char* op, const AnsiString& path, int code) {
        out.Close();
        ::unlink(tmp.c_str());
        SetError(error, op, path, code);
        return code;
    };
    static constexpr std::size_t kChunk = 1 << 16;
    std::vector<char> buffer(kChunk);
    std::int64_t written = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), kChunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("read", from, errno);
        }
        if (n == 0) break;
        if (const int code =
                WriteCopied(out.get(), buffer.data(), static_cast<std::size_t>(n), &written)) {
            return fail("write", tmp, code);
        }
    }
    if (::fchmod(out.get(), st.st_mode & 07777) != 0) return fail("chmod", tmp, errno);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out.get(), times) != 0) return fail("utimens", tmp, errno);
    if (::fsync(out.get()) != 0) return fail("fsync", tmp, errno);
    if (const int code = out.Close()) return fail("close", tmp, code);
    return 0;
}

// Makes the link `tmp` with the same target and times as the link `from`.
// 0, EEXIST (nothing created) or another errno with `*error` set.
int CopyLink(const AnsiString& target, const struct stat& st, const AnsiString& tmp,
             AnsiString* error) {
    if (::symlink(target.c_str(), tmp.c_str()) != 0) {
        const int code = errno;
        if (code != EEXIST) SetError(error, "symlink", tmp, code);
        return code;
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(AT_FDCWD, tmp.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        const int code = errno;
        ::unlink(tmp.c_str());
        SetError(error, "utimensat", tmp, code);
        return code;
    }
    return 0;
}

// Copies `from` to a new temporary name in `folder`: content, mode and times of
// a regular file, or the link itself. Answers the temporary path, or empty
// with `*error` set; nothing is left behind on failure.
AnsiString CopyToTemporary(const AnsiString& from, const AnsiString& folder, AnsiString* error) {
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) {
        SetError(error, "lstat", from, errno);
        return {};
    }
    Fd in;
    AnsiString target;
    if (S_ISREG(st.st_mode)) {
        in.Reset(OpenNoIntr(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (in.get() < 0) {
            SetError(error, "open", from, errno);
            return {};
        }
    } else if (S_ISLNK(st.st_mode)) {
        std::vector<char> buf(static_cast<std::size_t>(PATH_MAX) + 1);
        const ssize_t n = ::readlink(from.c_str(), buf.data(), buf.size());
        if (n < 0 || static_cast<std::size_t>(n) >= buf.size()) {
            SetError(error, "readlink", from, n < 0 ? errno : ENAMETOOLONG);
            return {};
        }
        target.assign(buf.data(), static_cast<std::size_t>(n));
    } else {
        SetError(error, "copy", from, EOPNOTSUPP);
        return {};
    }
    for (int tries = 0; tries < 100; ++tries) {
        const AnsiString tmp = TemporaryName(folder);
        const int code = S_ISLNK(st.st_mode) ? CopyLink(target, st, tmp, error)
                                             : CopyRegularFile(in.get(), from, st, tmp, error);
        if (code == 0) return tmp;
        if (code != EEXIST) return {};
    }
    SetError(error, "create", folder, EEXIST);
    return {};
}

// The second half of a move across file systems: `tmp` is a whole copy of
// `from` in the destination folder.
bool ClaimCopyAndDeleteSource(const AnsiString& from, const AnsiString& tmp,
                              const DestinationNamer& nameFor, int attempt, AnsiString* destination,
                              AnsiString* error) {
    for (;; ++attempt) {
        const AnsiString candidate = nameFor(attempt);
        if (candidate.empty()) break;
        const int code = RenameNoReplace(tmp, candidate);
        if (code == EEXIST) continue;
        if (code != 0) {
            ::unlink(tmp.c_str());
            return SetError(error, "rename", candidate, code);
        }
        if (const int synced = SyncFolder(FolderOf(candidate)); synced != 0) {
            ::unlink(candidate.c_str());
            return SetError(error, "fsync", FolderOf(candidate), synced);
        }
        if (::unlink(from.c_str()) != 0) {
            const int removeCode = errno;
            ::unlink(candidate.c_str());
            return SetError(error, "unlink", from, removeCode);
        }
        *destination = candidate;
        return true;
    }
    ::unlink(tmp.c_str());
    return SetError(error, "rename", nameFor(1), EEXIST);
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
    struct stat sa, sb;
    return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool MoveFileNoReplace(const AnsiString& from, const DestinationNamer& nameFor,
                       AnsiString* destination, AnsiString* error) {
    if (!FitsPathLimit(from)) return SetError(error, "rename", from, ENAMETOOLONG);
    for (int attempt = 1;; ++attempt) {
        const AnsiString candidate = nameFor(attempt);
        if (candidate.empty()) return SetError(error, "rename", nameFor(1), EEXIST);
        const int code = RenameNoReplace(from, candidate);
        if (code == 0) {
            *destination = candidate;
            return true;
        }
        if (code == EEXIST) continue;
        if (code != EXDEV) return SetError(error, "rename", from, code);
        const AnsiString tmp = CopyToTemporary(from, FolderOf(candidate), error);
        if (tmp.empty()) return false;
        return ClaimCopyAndDeleteSource(from, tmp, nameFor, attempt, destination, error);
    }
}

void SetCopyFaultAfterBytesForTesting(std::int64_t bytes) {
    g_copyFaultAfterBytes = bytes;
}
