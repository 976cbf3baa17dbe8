// Small POSIX building blocks shared by the platform's *_posix.cpp files:
// descriptor ownership, EINTR-safe open and write, the folder part of a path
// and the stamp of a stat result. Only POSIX implementation files include this header.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#if defined(__linux__)
#include <sys/sysmacros.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "platform/ansi_string.h"
#include "platform/file_stamp.h"
#include "platform/path.h"

// Owns one file descriptor and closes it on every path out of a scope.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Gives up ownership without closing.
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset(int fd) {
        Close();
        fd_ = fd;
    }
    // Closes now and answers 0 or the errno of a failed close.
    int Close() {
        const int fd = fd_;
        fd_ = -1;
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

  private:
    int fd_;
};

// open() that retries when a signal interrupts it.
inline int OpenNoIntr(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Writes all `size` bytes; 0 on success, else the errno of the failed write.
inline int WriteFully(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

// The folder part of `path`: "." when it has none, "/" for a file in the root.
inline AnsiString FolderOf(const AnsiString& path) {
    const auto pos = path.rfind(kPathSeparator);
    if (pos == AnsiString::npos) return ".";
    if (pos == 0) return AnsiString(1, kPathSeparator);
    return path.substr(0, pos);
}

// The nanosecond times of struct stat: st_mtim and st_ctim in POSIX.1-2008
// (Linux), st_mtimespec and st_ctimespec on macOS.
#if defined(__APPLE__)
inline const struct timespec& ModifiedTime(const struct stat& st) {
    return st.st_mtimespec;
}
inline const struct timespec& ChangedTime(const struct stat& st) {
    return st.st_ctimespec;
}
#else
inline const struct timespec& ModifiedTime(const struct stat& st) {
    return st.st_mtim;
}
inline const struct timespec& ChangedTime(const struct stat& st) {
    return st.st_ctim;
}
#endif

inline std::int64_t Nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The stamp of what `st` describes.
inline FileStamp StampOf(const struct stat& st) {
    FileStamp s;
    s.exists = true;
    s.device = static_cast<std::uint64_t>(st.st_dev);
    s.inode = static_cast<std::uint64_t>(st.st_ino);
    s.size = static_cast<std::int64_t>(st.st_size);
    s.mtimeNs = Nanoseconds(ModifiedTime(st));
    s.ctimeNs = Nanoseconds(ChangedTime(st));
    return s;
}

// The stamp of the entry `name` in the folder `folder` (AT_FDCWD: from the
// current folder), a link as the link itself; false with errno set. On
// Linux only the stamp's fields are asked for, so that a network file system
// answers from what it knows instead of asking its server again for the
// access time of a file that was just read.
inline bool StampAt(int folder, const char* name, FileStamp* stamp) {
#if defined(__linux__) && defined(STATX_INO)
    struct statx sx;
    if (::statx(folder, name, AT_SYMLINK_NOFOLLOW,
                STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME, &sx) == 0) {
        const auto nanoseconds = [](const struct statx_timestamp& t) {
            return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
        };
        stamp->exists = true;
        stamp->device = static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
        stamp->inode = sx.stx_ino;
        stamp->size = static_cast<std::int64_t>(sx.stx_size);
        stamp->mtimeNs = nanoseconds(sx.stx_mtime);
        stamp->ctimeNs = nanoseconds(sx.stx_ctime);
        return true;
    }
    if (errno != ENOSYS) return false;
#endif
    struct stat st;
    if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    *stamp = StampOf(st);
    return true;
}
