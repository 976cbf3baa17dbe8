#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/atomic_file.h"
#include "platform/os_error.h"
#include "platform/posix_io.h"
#include "platform/test_seams.h"

namespace {

constexpr int kMaxLinkHops = 40;

ReplaceFaultHook g_faultHook = nullptr;

[[noreturn]] void ThrowOs(const char* op, const AnsiString& path, int error) {
    throw Exception(OsErrorText(op, path, error));
}

[[noreturn]] void ThrowTooLarge(const AnsiString& path, std::size_t limit) {
    throw Exception("read(" + path + "): the file is larger than " + SizeLimitText(limit) +
                    " and is not read");
}

// Follows symbolic links one hop at a time, so that a dangling link still
// names the file it would create.
AnsiString ResolveLinks(const AnsiString& path) {
    AnsiString current = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat st {};
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        char buffer[PATH_MAX];
        const ssize_t n = readlink(current.c_str(), buffer, sizeof buffer);
        if (n < 0) ThrowOs("readlink", current, errno);
        if (static_cast<std::size_t>(n) >= sizeof buffer)
            ThrowOs("readlink", current, ENAMETOOLONG);
        AnsiString target(buffer, static_cast<std::size_t>(n));
        if (target.empty() || target[0] != '/') target = FolderOf(current) + "/" + target;
        current = std::move(target);
    }
    ThrowOs("open", path, ELOOP);
}

void WriteAll(int fd, std::string_view bytes, const AnsiString& path) {
    if (const int code = WriteFully(fd, bytes.data(), bytes.size())) ThrowOs("write", path, code);
}

// Owns the temporary file until it has been renamed into place.
class TempFile {
  public:
    explicit TempFile(const AnsiString& target) {
        const AnsiString folder = FolderOf(target);
        const AnsiString base = target.substr(target.find_last_of('/') + 1);
        static unsigned counter = 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = folder + "/." + base + ".tmp-" + IntToStr(getpid()) + "-" + IntToStr(++counter);
            fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0) return;
            if (errno != EEXIST) ThrowOs("create", target, errno);
        }
        ThrowOs("create", target, EEXIST);
    }
    ~TempFile() {
        if (fd_ >= 0) close(fd_);
        if (!path_.empty()) unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_; }
    const AnsiString& path() const { return path_; }
    void Close(const AnsiString& target) {
        const int fd = fd_;
        fd_ = -1;
        if (close(fd) != 0) ThrowOs("close", target, errno);
    }
    // After a successful rename there is nothing left to remove.
    void Release() { path_.clear(); }

  private:
    AnsiString path_;
    int fd_ = -1;
};

void SyncFolder(const AnsiString& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) ThrowOs("open", folder, errno);
    const int rc = fsync(fd);
    const int error = errno;
    close(fd);
    // Some file systems cannot flush a folder; the rename is then as durable
    // as they make it.
    if (rc != 0 && error != EINVAL && error != ENOTSUP) ThrowOs("fsync", folder, error);
}

}  // namespace

FileStamp StatFile(const AnsiString& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return {};
    return StampOf(st);
}

bool ReadWholeFile(const AnsiString& path, std::size_t limit, std::string& bytes,
                   FileStamp& stamp) {
    bytes.clear();
    stamp = {};
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const Fd file(OpenNoIntr(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    const int fd = file.get();
    if (fd < 0) {
        if (errno == ENOENT) return false;
        ThrowOs("open", path, errno);
    }

    struct stat st {};
    if (fstat(fd, &st) != 0) ThrowOs("stat", path, errno);
    if (S_ISDIR(st.st_mode)) ThrowOs("read", path, EISDIR);
    if (!S_ISREG(st.st_mode)) throw Exception("read(" + path + "): not a regular file");
    if (static_cast<std::uint64_t>(st.st_size) > limit) ThrowTooLarge(path, limit);
    stamp = StampOf(st);

    // The file may grow while it is read: read until end of file, but never
    // more than one byte past the limit.
    bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (used > limit) ThrowTooLarge(path, limit);
            bytes.resize(std::min(limit + 1, bytes.size() * 2));
        }
        const ssize_t n = read(fd, bytes.data() + used, bytes.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowOs("read", path, errno);
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    if (used > limit) ThrowTooLarge(path, limit);
    bytes.resize(used);
    return true;
}

std::optional<FileStamp> ReplaceFileContents(const AnsiString& path, std::string_view bytes,
                                             const FileStamp* expected) {
    const AnsiString target = ResolveLinks(path);

    struct stat original {};
    const bool existed = stat(target.c_str(), &original) == 0;
    if (!existed && errno != ENOENT) ThrowOs("stat", target, errno);
    if (existed && !S_ISREG(original.st_mode)) {
        throw Exception("write(" + target + "): not a regular file");
    }

    TempFile temp(target);
    // Messages name the file being saved; the temporary file is an inner detail.
    WriteAll(temp.fd(), bytes, target);
    if (existed) {
        if (fchmod(temp.fd(), original.st_mode & 07777) != 0) ThrowOs("chmod", target, errno);
        // Only a privileged process may give the file to another owner; an
        // ordinary user's file is theirs already.
        if (original.st_uid != geteuid() || original.st_gid != getegid()) {
            if (fchown(temp.fd(), original.st_uid, original.st_gid) == 0) {
                // chown may clear set-id bits; put them back.
                if (fchmod(temp.fd(), original.st_mode & 07777) != 0) {
                    ThrowOs("chmod", target, errno);
                }
            }
        }
    }
    if (fsync(temp.fd()) != 0) ThrowOs("fsync", target, errno);
    temp.Close(target);

    if (g_faultHook) g_faultHook(temp.path());

    if (expected && StatFile(target) != *expected) return std::nullopt;
    if (rename(temp.path().c_str(), target.c_str()) != 0) ThrowOs("rename", target, errno);
    temp.Release();
    SyncFolder(FolderOf(target));
    return StatFile(target);
}

void SetReplaceFaultHookForTesting(ReplaceFaultHook hook) {
    g_faultHook = hook;
}
