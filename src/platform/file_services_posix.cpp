#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/file_services.h"
#include "platform/os_error.h"
#include "platform/posix_io.h"
#include "platform/test_seams.h"

namespace {

std::atomic<std::int64_t> g_copyFaultAfterBytes{-1};
std::atomic<bool> g_leaseOff{false};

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

// 0 or errno. Writes all of `data` at the descriptor's offset, honouring the
// test seam: past the set byte count the write fails with EIO.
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
    if (path.empty()) return {HeadStatus::kCannotOpen, 0, ENOENT, {}};
    if (!FitsPathLimit(path)) return {HeadStatus::kCannotOpen, 0, ENAMETOOLONG, {}};
    return ReadFileHeadAt(kByPath, path.c_str(), buffer, size);
}

namespace {

FileHead HeadFailure(int code) {
    if (code == EISDIR) return {HeadStatus::kNotAFile, 0, code, {}};
    return {
        ErrorKindOf(code) == ErrorKind::kLasting ? HeadStatus::kCannotOpen : HeadStatus::kNotNow,
        0,
        code,
        {}};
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
    if (!S_ISREG(st.st_mode))
        return {HeadStatus::kNotAFile, 0, S_ISDIR(st.st_mode) ? EISDIR : 0, {}};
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
    return {HeadStatus::kRead, got, 0, StampOf(st)};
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
    FileStamp stamp;
    if (entry.name.empty() || !NameFits(entry) ||
        !StampAt(Folder(entry), entry.name.c_str(), &stamp)) {
        return {};
    }
    return stamp;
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

// True when the file lies on a file system that programs on other machines
// (or behind a user-space server) may write to without this kernel knowing:
// NFS, SMB/CIFS, Ceph, 9P, AFS, and anything served through FUSE.
bool OnAShare(int fd) {
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0) return true;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0x6969UL:      // NFS
        case 0xFF534D42UL:  // CIFS
        case 0xFE534D42UL:  // SMB2
        case 0x517BUL:      // SMB
        case 0x00C36400UL:  // Ceph
        case 0x01021997UL:  // 9P
        case 0x5346414FUL:  // AFS
        case 0x65735546UL:  // FUSE
            return true;
        default:
            return false;
    }
}

struct CopySource::State {
    const StopToken* stop = nullptr;  // StopOn
    EntryAt source;
    FileStamp stamp;
    struct stat st {};
    Fd in;                // the open regular file; none for a link
    bool leased = false;  // a read lease is held on `in`
    bool shared = false;  // `in` lies on a network or user-space file system
    AnsiString linkTarget;
    EntryAt target;  // made by CreateTarget
    Fd out;
    std::vector<AnsiString> notKept;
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
    if (g_leaseOff.load()) {
        s.leased = false;
    } else if (::fcntl(s.in.get(), F_SETLEASE, F_RDLCK) == 0) {
        s.leased = true;
    } else if (errno == EAGAIN || errno == EBUSY) {
        return SetReason(error, "copy", path, kOpenForWriting);
    }
    s.shared = OnAShare(s.in.get());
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

namespace {

// CopyContent's answers when a writer opened the source meanwhile, and when
// a stop was requested.
constexpr int kWriterArrived = INT32_MIN;
constexpr int kStopped = INT32_MIN + 1;

// The two ends of a copy: the source (read-leased where `leased`) and the
// target, both open.
struct CopyEnds {
    int in;
    int out;
    bool leased;
    const StopToken* stop;  // asked between chunks
};

// True while no program has opened the leased source for writing.
bool NoWriter(const CopyEnds& s) {
    return !s.leased || ::fcntl(s.in, F_GETLEASE) == F_RDLCK;
}

// Copies [from, to) of the source to the same place in the target: with the
// system's copy call (in-kernel, or on the server of a share) where both
// file systems allow it, else through a buffer. A writer of the leased
// source is looked for between chunks, so that it waits at most one, and so
// is a stop request. 0, or a write's errno, or a read's errno negated, or
// kWriterArrived or kStopped.
int CopyRange(const CopyEnds& s, off_t from, off_t to, bool& kernelCopy, std::int64_t& written) {
    static constexpr off_t kChunk = 1 << 20;
    std::vector<char> buffer;
    for (off_t at = from; at < to;) {
        if (!NoWriter(s)) return kWriterArrived;
        if (StopRequested(s.stop)) return kStopped;
        const auto want = static_cast<std::size_t>(std::min(kChunk, to - at));
        if (kernelCopy && g_copyFaultAfterBytes.load() < 0) {
            loff_t in = at, out = at;
            const ssize_t n = ::copy_file_range(s.in, &in, s.out, &out, want, 0);
            if (n > 0) {
                at += n;
                written += n;
                continue;
            }
            if (n == 0) return 0;  // the source ended early: the stamp check sees it
            if (errno == EINTR) continue;
            if (errno != EXDEV && errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL &&
                errno != EBADF && errno != EPERM && errno != ETXTBSY) {
                return errno == EIO ? -EIO : errno;
            }
            kernelCopy = false;  // not between these two: the buffer from here on
        }
        if (buffer.empty()) buffer.resize(static_cast<std::size_t>(kChunk));
        const ssize_t n = ::pread(s.in, buffer.data(), want, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -errno;
        }
        if (n == 0) return 0;
        if (::lseek(s.out, at, SEEK_SET) < 0) return errno;
        if (const int code =
                WriteCopied(s.out, buffer.data(), static_cast<std::size_t>(n), &written)) {
            return code;
        }
        at += n;
    }
    return 0;
}

// Copies the data of the source and leaves its holes as holes: only the
// extents SEEK_DATA finds are copied, and the size is set at the end. A file
// system without SEEK_DATA answers the whole file as data.
int CopyContent(const CopyEnds& s, off_t size) {
    bool kernelCopy = true;
    std::int64_t written = 0;
    for (off_t at = 0; at < size;) {
        off_t data = ::lseek(s.in, at, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break;  // only a hole is left
            data = at;
        }
        off_t hole = ::lseek(s.in, data, SEEK_HOLE);
        if (hole < 0 || hole > size) hole = size;
        if (hole <= data) hole = size;
        if (const int code = CopyRange(s, data, hole, kernelCopy, written)) return code;
        at = hole;
    }
    if (!NoWriter(s)) return kWriterArrived;
    return ::ftruncate(s.out, size) == 0 ? 0 : errno;
}

// Copies every extended attribute the target takes; the names it does not
// take go to `notKept`. 0, or the errno of reading the source's.
int CopyAttributes(const CopyEnds& s, std::vector<AnsiString>& notKept) {
    std::vector<char> names(1024);
    for (;;) {
        const ssize_t n = ::flistxattr(s.in, names.data(), names.size());
        if (n >= 0) {
            names.resize(static_cast<std::size_t>(n));
            break;
        }
        if (errno == ENOTSUP) return 0;  // the source's file system keeps none
        if (errno != ERANGE) return errno;
        names.resize(names.size() * 4);
    }
    std::vector<char> value(256);
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        ssize_t n;
        for (;;) {
            n = ::fgetxattr(s.in, name, value.data(), value.size());
            if (n >= 0 || errno != ERANGE) break;
            value.resize(value.size() * 4);
        }
        if (n < 0) {
            if (errno == ENODATA) continue;  // removed meanwhile
            notKept.push_back(AnsiString("extended attribute ") + name);
            continue;
        }
        if (::fsetxattr(s.out, name, value.data(), static_cast<std::size_t>(n), 0) != 0) {
            notKept.push_back(AnsiString("extended attribute ") + name);
        }
    }
    return 0;
}

}  // namespace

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
    const CopyEnds ends{s.in.get(), s.out.get(), s.leased, s.stop};
    if (const int code = CopyContent(ends, s.st.st_size)) {
        if (code == kWriterArrived) {
            s.in.Close();
            s.out.Close();
            ::unlinkat(targetFolder, targetName, 0);
            return SetReason(error, "copy", s.source.path, kOpenForWriting);
        }
        if (code == kStopped) {
            s.out.Close();
            ::unlinkat(targetFolder, targetName, 0);
            return SetReason(error, "copy", s.source.path, kStoppedReason);
        }
        return code > 0 ? fail("write", s.target.path, code) : fail("read", s.source.path, -code);
    }
    // The owner first: a change of owner clears the set-user-ID bits.
    if (::fchown(s.out.get(), s.st.st_uid, s.st.st_gid) != 0) {
        if (errno != EPERM) return fail("chown", s.target.path, errno);
        if (s.st.st_uid != ::geteuid()) s.notKept.push_back("the owner");
    }
    if (::fchmod(s.out.get(), s.st.st_mode & 07777) != 0) {
        return fail("chmod", s.target.path, errno);
    }
    // After the mode: an access ACL sets the group bits as it had them.
    if (const int code = CopyAttributes(ends, s.notKept)) {
        return fail("getxattr", s.source.path, code);
    }
    if (::futimens(s.out.get(), times) != 0) return fail("utimens", s.target.path, errno);
    if (::fsync(s.out.get()) != 0) return fail("fsync", s.target.path, errno);
    if (const int code = s.out.Close()) return fail("close", s.target.path, code);
    return true;
}

const std::vector<AnsiString>& CopySource::NotKept() const {
    return state_->notKept;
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

bool CopySource::WritersExcluded() const {
    // A lease taken here knows nothing of the writers on other machines.
    return (state_->leased && !state_->shared) || !state_->linkTarget.empty();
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

void SetLeaseOffForTesting(bool off) {
    g_leaseOff = off;
}

void SetCopyFaultAfterBytesForTesting(std::int64_t bytes) {
    g_copyFaultAfterBytes = bytes;
}
