/*
 * Opens the lock file with openat relative to a folder descriptor, without following a final
 * symbolic link. It then takes an exclusive flock. When the lock is busy, it calls waiting and
 * either blocks or, with a stop token, retries every 20 ms. The file type is checked only once the
 * lock is held. ReadAll, Truncate, Append and Sync work on the held descriptor and report failures
 * as "op(path_): reason".
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/locked_file.h"
#include "platform/os_error.h"
#include "platform/posix_io.h"

namespace {

bool Fail(AnsiString* error, const char* op, const AnsiString& path, int code) {
    if (error) *error = OsErrorText(op, path, code);
    return false;
}

// 20000 microseconds is 20 ms between tries.
constexpr useconds_t kStopCheckMicroseconds = 20000;

// Retries when a signal interrupts flock, so EINTR never reaches callers.
int LockNoIntr(int fd, int operation) {
    int rc;
    do {
        rc = ::flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

}  // namespace

LockedFile::~LockedFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));  // also ends the lock
}

bool LockedFile::Open(const AnsiString& path, const std::function<void()>& waiting,
                      AnsiString* error) {
    return Open(kByPath, path, path, waiting, error);
}

bool LockedFile::Open(FolderHandle folder, const AnsiString& name, const AnsiString& path,
                      const std::function<void()>& waiting, AnsiString* error) {
    path_ = path;
    // Long names are refused before the system call and reported as ENAMETOOLONG.
    if (!FitsPathLimit(name)) return Fail(error, "open", path, ENAMETOOLONG);
    int opened;
    do {
        opened = ::openat(static_cast<int>(folder), name.c_str(),
                          O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (opened < 0 && errno == EINTR);
    Fd fd(opened);
    if (fd.get() < 0) return Fail(error, "open", path, errno);
    if (LockNoIntr(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        // EWOULDBLOCK means another holder has the lock; any other error fails at once.
        if (errno != EWOULDBLOCK) return Fail(error, "flock", path, errno);
        if (waiting) waiting();
        if (!stop_) {
            // Without a stop token this blocks until the lock is granted.
            if (LockNoIntr(fd.get(), LOCK_EX) != 0) return Fail(error, "flock", path, errno);
        } else {
            // Waits in short naps, so that a stop request is seen at once.
            while (LockNoIntr(fd.get(), LOCK_EX | LOCK_NB) != 0) {
                if (errno != EWOULDBLOCK) return Fail(error, "flock", path, errno);
                if (stop_->Requested()) {
                    if (error) *error = "flock(" + path + "): " + kStoppedReason;
                    return false;
                }
                ::usleep(kStopCheckMicroseconds);
            }
        }
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return Fail(error, "fstat", path, errno);
    // A file that is not regular is refused with EINVAL, after the lock was taken.
    if (!S_ISREG(st.st_mode)) return Fail(error, "open", path, EINVAL);
    handle_ = fd.Release();
    return true;
}

bool LockedFile::ReadAll(AnsiString* text, AnsiString* error) {
    const int fd = static_cast<int>(handle_);
    text->clear();
    char buffer[1 << 16];
    for (off_t offset = 0;;) {
        // Reads at explicit offsets until pread returns 0, so the descriptor's position is neither
        // used nor moved.
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(error, "read", path_, errno);
        }
        if (n == 0) return true;
        text->append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
}

bool LockedFile::Truncate(AnsiString* error) {
    // Cuts the file to zero bytes; with O_APPEND, later writes start at the new end.
    if (::ftruncate(static_cast<int>(handle_), 0) != 0)
        return Fail(error, "ftruncate", path_, errno);
    return true;
}

bool LockedFile::Append(const AnsiString& text, AnsiString* error) {
    if (const int code = WriteFully(static_cast<int>(handle_), text.data(), text.size())) {
        return Fail(error, "write", path_, code);
    }
    return true;
}

bool LockedFile::Sync(AnsiString* error) {
    if (::fdatasync(static_cast<int>(handle_)) != 0) return Fail(error, "fdatasync", path_, errno);
    return true;
}
