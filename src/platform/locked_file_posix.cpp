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

}  // namespace

bool LockedFile::OpenFile(FolderHandle folder, const AnsiString& name, AnsiString* error) {
    if (!FitsPathLimit(name)) return Fail(error, "open", path_, ENAMETOOLONG);
    const auto open = [&](int flags) {
        int opened;
        do {
            // O_NONBLOCK: a FIFO planted at the name must not hold the open.
            opened = ::openat(static_cast<int>(folder), name.c_str(),
                              flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        } while (opened < 0 && errno == EINTR);
        return opened;
    };
    Fd fd(open(O_RDWR | O_CREAT));
    if (fd.get() < 0 && errno == EACCES) {
        // Another account's lock file: locked through a reading descriptor,
        // which flock takes as well (on local file systems).
        const int code = errno;
        fd.Reset(open(O_RDONLY));
        if (fd.get() < 0) errno = code;
    }
    if (fd.get() < 0) return Fail(error, "open", path_, errno);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return Fail(error, "fstat", path_, errno);
    if (!S_ISREG(st.st_mode)) {
        if (error) *error = "open(" + path_ + "): not a regular file";
        return false;
    }
    handle_ = fd.Release();
    return true;
}

LockedFile::Attempt LockedFile::TryLock(AnsiString* error) {
    int rc;
    do {
        rc = ::flock(static_cast<int>(handle_), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return Attempt::kLocked;
    if (errno == EWOULDBLOCK) return Attempt::kBusy;
    Fail(error, "flock", path_, errno);
    return Attempt::kFailed;
}

void LockedFile::Close() {
    if (handle_ != kClosed) ::close(static_cast<int>(handle_));  // also ends the lock
    handle_ = kClosed;
}
