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

int Folder(const EntryAt& entry) {
    return static_cast<int>(entry.folder);
}

// A name given with kByPath must fit the platform's path limit.
bool NameFits(const EntryAt& entry) {
    return FitsPathLimit(entry.name);
}

// 0 on success, else the errno. Never replaces `to`. Falls back to link and
// unlink where the file system does not know RENAME_NOREPLACE.
int RenameNoReplaceCode(const EntryAt& from, const EntryAt& to) {
    if (::renameat2(Folder(from), from.name.c_str(), Folder(to), to.name.c_str(),
                    RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::linkat(Folder(from), from.name.c_str(), Folder(to), to.name.c_str(), 0) != 0) {
        return errno;
    }
    if (::unlinkat(Folder(from), from.name.c_str(), 0) != 0) {
        const int code = errno;
        ::unlinkat(Folder(to), to.name.c_str(), 0);
        return code;
    }
    return 0;
}

// Which of the two names a failed rename is about: the destination when its
// folder is the problem (no write access, read-only, full), else the source.
const AnsiString& BlameOfRename(const EntryAt& from, const EntryAt& to, int code) {
    switch (code) {
        case ENOSPC:
        case EDQUOT:
        case EMLINK:
            return to.path;
        case EACCES:
        case EPERM:
        case EROFS:
            // FolderOf of one name is ".", the held folder itself.
            return ::faccessat(Folder(to), FolderOf(to.name).c_str(), W_OK | X_OK, AT_EACCESS) != 0
                       ? to.path
                       : from.path;
        case ENOENT:
        case ENOTDIR: {
            struct stat st;
            return ::fstatat(Folder(from), from.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
                       ? to.path
                       : from.path;
        }
        case ENAMETOOLONG:
            return to.name.size() > from.name.size() ? to.path : from.path;
        default:
            return from.path;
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

namespace {

class EntryList : public FolderEntrySink {
  public:
    explicit EntryList(std::vector<FolderEntry>* entries) : entries_(entries) {}
    void Entry(const char* name, std::size_t length, EntryKind kind) override {
        FolderEntry entry;
        entry.name.assign(name, length);
        entry.isFolder = kind == EntryKind::kFolder;
        entry.isLinkToFolder = kind == EntryKind::kLinkToFolder;
        entries_->push_back(std::move(entry));
    }

  private:
    std::vector<FolderEntry>* entries_;
};

}  // namespace

bool ListFolder(const AnsiString& folder, std::vector<FolderEntry>* entries, AnsiString* error) {
    FolderHandle handle;
    if (!OpenFolder(folder, FolderAccess::kList, &handle, error)) return false;
    const OwnedFolder owned(handle);
    EntryList list(entries);
    return ReadFolderEntries(handle, folder, list, error);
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

FileHead ReadFileHead(const AnsiString& path, char* buffer, std::size_t size) {
    if (path.empty()) return {HeadStatus::kCannotOpen, 0, ENOENT};
    if (!FitsPathLimit(path)) return {HeadStatus::kCannotOpen, 0, ENAMETOOLONG};
    return ReadFileHeadAt(kByPath, path.c_str(), buffer, size);
}

namespace {

FileHead HeadFailure(int code) {
    if (code == EISDIR) return {HeadStatus::kNotAFile, 0, code};
    return {
        ErrorKindOf(code) == ErrorKind::kLasting ? HeadStatus::kCannotOpen : HeadStatus::kNotNow, 0,
        code};
}

}  // namespace

FileHead ReadFileHeadAt(FolderHandle folder, const char* name, char* buffer, std::size_t size) {
    // O_NONBLOCK: opening a FIFO named like a report must not wait for a
    // writer. It has no effect on reading a regular file, but makes an open
    // that meets another program's lease answer EWOULDBLOCK rather than wait.
    int fd;
    do {
        fd = ::openat(static_cast<int>(folder), name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return HeadFailure(errno);
    const Fd owned(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0) return HeadFailure(errno);
    if (!S_ISREG(st.st_mode)) return {HeadStatus::kNotAFile, 0, S_ISDIR(st.st_mode) ? EISDIR : 0};
    // A read may answer fewer bytes than asked (network and user-space file
    // systems do): read on until the buffer is full or the file ends. The
    // size the file had when opened ends it too, which spares a share the
    // round trip of a read that would only answer the end.
    const auto known = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : size;
    std::size_t got = 0;
    while (got < size && (got == 0 || got < known)) {
        const ssize_t n = ::read(fd, buffer + got, size - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return HeadFailure(errno);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return {HeadStatus::kRead, got, 0};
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

FileStamp StampEntry(const EntryAt& entry) {
    struct stat st;
    if (entry.name.empty() || !NameFits(entry) ||
        ::fstatat(Folder(entry), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return {};
    }
    return StampOf(st);
}

RenameResult RenameNoReplace(const EntryAt& from, const EntryAt& to, AnsiString* error) {
    if (!NameFits(from) || !NameFits(to)) {
        SetError(error, "rename", NameFits(from) ? to.path : from.path, ENAMETOOLONG);
        return RenameResult::kFailed;
    }
    const int code = RenameNoReplaceCode(from, to);
    if (code == 0) return RenameResult::kDone;
    if (code == EEXIST || code == ENOTEMPTY) return RenameResult::kNameTaken;
    if (code == EXDEV) return RenameResult::kOtherVolume;
    SetError(error, "rename", BlameOfRename(from, to, code), code);
    return RenameResult::kFailed;
}

bool RemoveEntry(const EntryAt& entry, AnsiString* error) {
    if (::unlinkat(Folder(entry), entry.name.c_str(), 0) != 0) {
        return SetError(error, "unlink", entry.path, errno);
    }
    return true;
}

namespace {

// Flushes the folder `name` names in `folder`.
bool SyncFolderNamed(int folder, const char* name, const AnsiString& path, AnsiString* error) {
    int fd;
    do {
        fd = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    Fd owned(fd);
    if (owned.get() < 0) return SetError(error, "open", path, errno);
    if (::fsync(owned.get()) != 0) return SetError(error, "fsync", path, errno);
    if (const int code = owned.Close()) return SetError(error, "close", path, code);
    return true;
}

}  // namespace

bool SyncFolder(FolderHandle folder, const AnsiString& path, AnsiString* error) {
    // A handle held only for looking names up cannot be flushed: open the
    // folder itself through it.
    return SyncFolderNamed(static_cast<int>(folder), ".", path, error);
}

bool SyncFolder(const AnsiString& folder, AnsiString* error) {
    return SyncFolderNamed(AT_FDCWD, folder.c_str(), folder, error);
}

struct CopySource::State {
    const StopToken* stop = nullptr;  // StopOn
    EntryAt source;
    FileStamp stamp;
    struct stat st {};
    Fd in;                // the open regular file; none for a link
    bool leased = false;  // a read lease is held on `in`
    AnsiString linkTarget;
    EntryAt target;  // made by CreateTarget
    Fd out;
};

CopySource::CopySource() : state_(std::make_unique<State>()) {}
CopySource::~CopySource() = default;

void CopySource::StopOn(const StopToken* stop) {
    state_->stop = stop;
}

const FileStamp& CopySource::Stamp() const {
    return state_->stamp;
}

bool CopySource::Open(const EntryAt& source, AnsiString* error) {
    State& s = *state_;
    s.source = source;
    const AnsiString& path = source.path;
    const int folder = Folder(source);
    const char* name = source.name.c_str();
    if (!NameFits(source)) return SetError(error, "open", path, ENAMETOOLONG);
    if (::fstatat(folder, name, &s.st, AT_SYMLINK_NOFOLLOW) != 0) {
        return SetError(error, "lstat", path, errno);
    }
    if (S_ISLNK(s.st.st_mode)) {
        std::vector<char> buf(static_cast<std::size_t>(PATH_MAX) + 1);
        const ssize_t n = ::readlinkat(folder, name, buf.data(), buf.size());
        if (n < 0 || static_cast<std::size_t>(n) >= buf.size()) {
            return SetError(error, "readlink", path, n < 0 ? errno : ENAMETOOLONG);
        }
        s.linkTarget.assign(buf.data(), static_cast<std::size_t>(n));
        s.stamp = StampOf(s.st);
        return true;
    }
    if (!S_ISREG(s.st.st_mode)) return SetError(error, "copy", path, EOPNOTSUPP);
    int fd;
    do {
        fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    s.in.Reset(fd);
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

bool CopySource::CreateTarget(const EntryAt& target, FileStamp* created, bool* taken,
                              AnsiString* error) {
    State& s = *state_;
    *taken = false;
    const int folder = Folder(target);
    const char* name = target.name.c_str();
    if (!NameFits(target)) return SetError(error, "open", target.path, ENAMETOOLONG);
    struct stat st;
    if (!s.linkTarget.empty()) {
        if (::symlinkat(s.linkTarget.c_str(), folder, name) != 0) {
            *taken = errno == EEXIST;
            return *taken ? false : SetError(error, "symlink", target.path, errno);
        }
        if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int code = errno;
            ::unlinkat(folder, name, 0);
            return SetError(error, "lstat", target.path, code);
        }
    } else {
        int fd;
        do {
            fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        } while (fd < 0 && errno == EINTR);
        s.out.Reset(fd);
        if (s.out.get() < 0) {
            *taken = errno == EEXIST;
            return *taken ? false : SetError(error, "open", target.path, errno);
        }
        if (::fstat(s.out.get(), &st) != 0) {
            const int code = errno;
            s.out.Close();
            ::unlinkat(folder, name, 0);
            return SetError(error, "fstat", target.path, code);
        }
    }
    s.target = target;
    *created = StampOf(st);
    return true;
}

bool CopySource::FillTarget(AnsiString* error) {
    State& s = *state_;
    const int targetFolder = Folder(s.target);
    const char* targetName = s.target.name.c_str();
    const auto fail = [&](const char* op, const AnsiString& path, int code) {
        s.out.Close();
        ::unlinkat(targetFolder, targetName, 0);
        return SetError(error, op, path, code);
    };
    const struct timespec times[2] = {s.st.st_atim, s.st.st_mtim};
    if (!s.linkTarget.empty()) {
        // Owner and times of the link itself; a process that may not give
        // the link its owner keeps its own.
        if (::fchownat(targetFolder, targetName, s.st.st_uid, s.st.st_gid, AT_SYMLINK_NOFOLLOW) !=
                0 &&
            errno != EPERM) {
            return fail("lchown", s.target.path, errno);
        }
        if (::utimensat(targetFolder, targetName, times, AT_SYMLINK_NOFOLLOW) != 0) {
            return fail("utimensat", s.target.path, errno);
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
            ::unlinkat(targetFolder, targetName, 0);
            return SetReason(error, "copy", s.source.path, kOpenForWriting);
        }
        if (StopRequested(s.stop)) {
            s.out.Close();
            ::unlinkat(targetFolder, targetName, 0);
            return SetReason(error, "copy", s.source.path, kStoppedReason);
        }
        const ssize_t n = ::pread(s.in.get(), buffer.data(), kChunk, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("read", s.source.path, errno);
        }
        if (n == 0) break;
        offset += n;
        if (const int code =
                WriteCopied(s.out.get(), buffer.data(), static_cast<std::size_t>(n), &written)) {
            return fail("write", s.target.path, code);
        }
    }
    // The owner first: a change of owner clears the set-user-ID bits.
    if (::fchown(s.out.get(), s.st.st_uid, s.st.st_gid) != 0 && errno != EPERM) {
        return fail("chown", s.target.path, errno);
    }
    if (::fchmod(s.out.get(), s.st.st_mode & 07777) != 0) {
        return fail("chmod", s.target.path, errno);
    }
    if (::futimens(s.out.get(), times) != 0) return fail("utimens", s.target.path, errno);
    if (::fsync(s.out.get()) != 0) return fail("fsync", s.target.path, errno);
    if (const int code = s.out.Close()) return fail("close", s.target.path, code);
    return true;
}

bool CopySource::Unchanged(AnsiString* error) {
    State& s = *state_;
    const AnsiString& path = s.source.path;
    struct stat st;
    if (s.leased && s.in.get() < 0) return SetReason(error, "copy", path, kOpenForWriting);
    if (s.in.get() >= 0) {
        if (::fstat(s.in.get(), &st) != 0) return SetError(error, "fstat", path, errno);
        if (s.leased && ::fcntl(s.in.get(), F_GETLEASE) != F_RDLCK) {
            s.in.Close();  // the writer waits until the lease is given up
            return SetReason(error, "copy", path, kOpenForWriting);
        }
    } else if (::fstatat(Folder(s.source), s.source.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return SetError(error, "lstat", path, errno);
    }
    const FileStamp now = StampOf(st);
    if (now.size != s.stamp.size || now.mtimeNs != s.stamp.mtimeNs ||
        now.ctimeNs != s.stamp.ctimeNs || !SameFile(now, s.stamp)) {
        return SetReason(error, "copy", path, "the file changed while it was copied");
    }
    return true;
}

bool CopySource::DeleteSource(AnsiString* error) {
    State& s = *state_;
    if (!SameFile(StampEntry(s.source), s.stamp)) {
        return SetReason(error, "unlink", s.source.path,
                         "the name no longer leads to the copied file");
    }
    if (::unlinkat(Folder(s.source), s.source.name.c_str(), 0) != 0) {
        return SetError(error, "unlink", s.source.path, errno);
    }
    s.in.Close();
    return true;
}

void SetCopyFaultAfterBytesForTesting(std::int64_t bytes) {
    g_copyFaultAfterBytes = bytes;
}
