// rptscan-test-fs: a user-space file system for the tests and benchmarks
// that mirrors a backing folder and behaves as an unfriendly share does:
// reads answer at most a set number of bytes (short reads reach the program
// unchanged, as with direct I/O on a network file system), every request
// waits a fixed delay before it is served, requests are served by many
// threads, and the requests served are counted.
//
//   rptscan-test-fs BACKING MOUNTPOINT [--max-read N] [--delay-us N]
//                   [--threads N] [--entry-timeout S] [--attr-timeout S]
//                   [--counts FILE]
//
// Runs in the foreground until unmounted (fusermount3 -u MOUNTPOINT, or
// umount as root); then writes "requests N" and a line per kind of request to
// FILE. Only for tests: it trusts the caller and checks nothing.
#define FUSE_USE_VERSION 35

#include <dirent.h>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Command-line options, set in main before fuse_main starts the serving threads and only read by
// the callbacks afterwards.
struct Settings {
    std::string backing;
    std::size_t maxRead = 0;  // 0: no limit
    // Microseconds Serve sleeps per request; 0 or less means no wait.
    long delayUs = 0;
    // Seconds handed to the kernel in Init: how long name lookups and attributes stay cached.
    double entryTimeout = 1.0;
    double attrTimeout = 1.0;
    // The file Destroy writes the counts to; empty for none.
    std::string counts;
};

Settings g_settings;
// Opened once in main and kept open; every callback resolves its path relative to it with the *at
// calls.
int g_root = -1;  // the backing folder, held

// One counter per kind of request. kOpCount sizes the arrays and must stay last, and kOpNames
// lists the names in the same order.
enum Op {
    kGetattr,
    kReadlink,
    kMkdir,
    kUnlink,
    kRmdir,
    kSymlink,
    kRename,
    kLink,
    kChmod,
    kChown,
    kTruncate,
    kOpen,
    kRead,
    kWrite,
    kStatfs,
    kFlush,
    kRelease,
    kFsync,
    kOpendir,
    kReaddir,
    kReleasedir,
    kAccess,
    kCreate,
    kUtimens,
    kOpCount
};
const char* const kOpNames[kOpCount] = {
    "getattr", "readlink", "mkdir",    "unlink",  "rmdir",      "symlink", "rename", "link",
    "chmod",   "chown",    "truncate", "open",    "read",       "write",   "statfs", "flush",
    "release", "fsync",    "opendir",  "readdir", "releasedir", "access",  "create", "utimens"};
// Atomic because many threads serve requests at once; as a global it starts at zero.
std::atomic<long> g_counts[kOpCount];

// Counts the request and waits as a share's round trip would.
void Serve(Op op) {
    // Counted before the wait, so a request counts even when its operation then fails.
    ++g_counts[op];
    if (g_settings.delayUs > 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(g_settings.delayUs));
    }
}

// The path below the backing folder: "." for the root.
const char* Rel(const char* path) {
    while (*path == '/') ++path;
    // The root "/" becomes "." because the *at calls need a non-empty relative path.
    return *path ? path : ".";
}

int Result(int rc) {
    // FUSE expects a negative errno on failure, so a missing file gives -ENOENT. Non-negative
    // results, such as byte counts, pass unchanged.
    return rc < 0 ? -errno : rc;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info* fi) {
    Serve(kGetattr);
    // With an open handle the descriptor is used, which still works after the name has been
    // removed.
    if (fi) return Result(::fstat(static_cast<int>(fi->fh), st));
    // AT_SYMLINK_NOFOLLOW reports a link itself, as lstat does, so the kernel sees links and calls
    // ReadLink for their targets.
    return Result(::fstatat(g_root, Rel(path), st, AT_SYMLINK_NOFOLLOW));
}

int ReadLink(const char* path, char* buffer, size_t size) {
    Serve(kReadlink);
    // size - 1 leaves room for the terminating null, which readlinkat does not write; a longer
    // target is cut short.
    const ssize_t n = ::readlinkat(g_root, Rel(path), buffer, size - 1);
    if (n < 0) return -errno;
    buffer[n] = '\0';
    return 0;
}

int MkDir(const char* path, mode_t mode) {
    Serve(kMkdir);
    return Result(::mkdirat(g_root, Rel(path), mode));
}

int Unlink(const char* path) {
    Serve(kUnlink);
    return Result(::unlinkat(g_root, Rel(path), 0));
}

int RmDir(const char* path) {
    Serve(kRmdir);
    return Result(::unlinkat(g_root, Rel(path), AT_REMOVEDIR));
}

int Symlink(const char* target, const char* path) {
    Serve(kSymlink);
    return Result(::symlinkat(target, g_root, Rel(path)));
}

int Rename(const char* from, const char* to, unsigned int flags) {
    Serve(kRename);
    // Flags such as RENAME_NOREPLACE pass straight to renameat2.
    return Result(::renameat2(g_root, Rel(from), g_root, Rel(to), flags));
}

int Link(const char* from, const char* to) {
    Serve(kLink);
    return Result(::linkat(g_root, Rel(from), g_root, Rel(to), 0));
}

int Chmod(const char* path, mode_t mode, fuse_file_info* fi) {
    Serve(kChmod);
    if (fi) return Result(::fchmod(static_cast<int>(fi->fh), mode));
    return Result(::fchmodat(g_root, Rel(path), mode, 0));
}

int Chown(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
    Serve(kChown);
    if (fi) return Result(::fchown(static_cast<int>(fi->fh), uid, gid));
    return Result(::fchownat(g_root, Rel(path), uid, gid, AT_SYMLINK_NOFOLLOW));
}

int Truncate(const char* path, off_t size, fuse_file_info* fi) {
    Serve(kTruncate);
    if (fi) return Result(::ftruncate(static_cast<int>(fi->fh), size));
    // Without a handle, the file is opened for writing only to truncate it, then closed.
    const int fd = ::openat(g_root, Rel(path), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return -errno;
    const int rc = Result(::ftruncate(fd, size));
    ::close(fd);
    return rc;
}

int Utimens(const char* path, const struct timespec times[2], fuse_file_info* fi) {
    Serve(kUtimens);
    if (fi) return Result(::futimens(static_cast<int>(fi->fh), times));
    return Result(::utimensat(g_root, Rel(path), times, AT_SYMLINK_NOFOLLOW));
}

// Reads reach the program as the file system answers them.
void DirectIo(fuse_file_info* fi) {
    // direct_io bypasses the page cache, so every read reaches Read and a short answer reaches the
    // caller; keep_cache 0 keeps no cached pages across opens.
    fi->direct_io = 1;
    fi->keep_cache = 0;
}

int Open(const char* path, fuse_file_info* fi) {
    Serve(kOpen);
    // The caller's flags are kept apart from O_NOFOLLOW, and O_CLOEXEC is added.
    const int fd = ::openat(g_root, Rel(path), (fi->flags & ~O_NOFOLLOW) | O_CLOEXEC);
    if (fd < 0) return -errno;
    // The descriptor travels in fh to Read, Write, Fsync and Release, and to the handle branches
    // of GetAttr, Chmod, Chown, Truncate and Utimens.
    fi->fh = static_cast<std::uint64_t>(fd);
    DirectIo(fi);
    return 0;
}

int Create(const char* path, mode_t mode, fuse_file_info* fi) {
    Serve(kCreate);
    // The caller's flags are kept, with O_CREAT and the requested mode added.
    const int fd = ::openat(g_root, Rel(path), fi->flags | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) return -errno;
    fi->fh = static_cast<std::uint64_t>(fd);
    DirectIo(fi);
    return 0;
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    Serve(kRead);
    // The cap makes reads short: with maxRead 4096, a 131072-byte request answers at most 4096
    // bytes, and direct_io hands exactly that to the program.
    if (g_settings.maxRead > 0 && size > g_settings.maxRead) size = g_settings.maxRead;
    return Result(static_cast<int>(::pread(static_cast<int>(fi->fh), buffer, size, offset)));
}

int Write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    Serve(kWrite);
    return Result(static_cast<int>(::pwrite(static_cast<int>(fi->fh), buffer, size, offset)));
}

int StatFs(const char*, struct statvfs* st) {
    Serve(kStatfs);
    return Result(::fstatvfs(g_root, st));
}

int Flush(const char*, fuse_file_info*) {
    Serve(kFlush);
    // Nothing is buffered here, so a flush is only counted.
    return 0;
}

// Closes the descriptor Open or Create stored in fh.
int Release(const char*, fuse_file_info* fi) {
    Serve(kRelease);
    ::close(static_cast<int>(fi->fh));
    return 0;
}

int Fsync(const char*, int dataOnly, fuse_file_info* fi) {
    Serve(kFsync);
    const int fd = static_cast<int>(fi->fh);
    // A non-zero dataOnly selects fdatasync.
    return Result(dataOnly ? ::fdatasync(fd) : ::fsync(fd));
}

int OpenDir(const char* path, fuse_file_info* fi) {
    Serve(kOpendir);
    const int fd = ::openat(g_root, Rel(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -errno;
    // On success the DIR owns fd. On failure fd is closed here, with errno saved first because
    // close may change it.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int code = errno;
        ::close(fd);
        return -code;
    }
    // The DIR pointer travels in the 64-bit handle until ReleaseDir closes it.
    fi->fh = reinterpret_cast<std::uint64_t>(dir);
    return 0;
}

// Whole listings in one request, as a share's folder query answers them.
int ReadDir(const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* fi,
            fuse_readdir_flags) {
    // The offset is ignored: each call rewinds and hands over the whole listing. Passing 0 as
    // every entry's offset has libfuse take it as one complete listing.
    Serve(kReaddir);
    DIR* dir = reinterpret_cast<DIR*>(fi->fh);
    ::rewinddir(dir);
    while (const dirent* d = ::readdir(dir)) {
        struct stat st {};
        st.st_ino = d->d_ino;
        // Only the inode and the file type are filled in; DTTOIF turns the dirent type into
        // st_mode type bits.
        st.st_mode = static_cast<mode_t>(DTTOIF(d->d_type));
        // fill answers non-zero when the reply buffer is full, and the loop stops there.
        if (fill(buffer, d->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
    }
    return 0;
}

int ReleaseDir(const char*, fuse_file_info* fi) {
    Serve(kReleasedir);
    ::closedir(reinterpret_cast<DIR*>(fi->fh));
    return 0;
}

int Access(const char* path, int mask) {
    Serve(kAccess);
    // AT_EACCESS checks against the server's effective ids rather than its real ones.
    return Result(::faccessat(g_root, Rel(path), mask, AT_EACCESS));
}

void* Init(fuse_conn_info*, fuse_config* config) {
    // use_ino passes the backing inode numbers to the program. negative_timeout 0 caches no
    // missing names, so a file created later is found at once.
    config->use_ino = 1;
    config->entry_timeout = g_settings.entryTimeout;
    config->attr_timeout = g_settings.attrTimeout;
    config->negative_timeout = 0;
    config->direct_io = 1;
    return nullptr;
}

void Destroy(void*) {
    // Runs once the file system is unmounted; with no counts file asked for, nothing is written.
    if (g_settings.counts.empty()) return;
    std::FILE* out = std::fopen(g_settings.counts.c_str(), "w");
    if (!out) return;
    long total = 0;
    // The total sums every kind; only kinds with at least one request get their own line.
    for (const auto& count : g_counts) total += count.load();
    std::fprintf(out, "requests %ld\n", total);
    for (int op = 0; op < kOpCount; ++op) {
        if (g_counts[op] > 0) std::fprintf(out, "%s %ld\n", kOpNames[op], g_counts[op].load());
    }
    std::fclose(out);
}

int Usage() {
    std::fprintf(stderr,
                 "usage: rptscan-test-fs BACKING MOUNTPOINT [--max-read N] [--delay-us N] "
                 "[--threads N] [--entry-timeout S] [--attr-timeout S] [--counts FILE]\n");
    // Exit status 2 reports bad usage.
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    g_settings.backing = argv[1];
    const std::string mountPoint = argv[2];
    int threads = 16;
    // Options come in pairs from argv[3] on, and an option without a value is a usage error.
    // Values are parsed without checks, so unparsable text gives 0.
    for (int i = 3; i < argc; i += 2) {
        if (i + 1 >= argc) return Usage();
        const std::string option = argv[i];
        const char* value = argv[i + 1];
        if (option == "--max-read") {
            g_settings.maxRead = std::strtoul(value, nullptr, 10);
        } else if (option == "--delay-us") {
            g_settings.delayUs = std::strtol(value, nullptr, 10);
        } else if (option == "--threads") {
            threads = std::atoi(value);
        } else if (option == "--entry-timeout") {
            g_settings.entryTimeout = std::strtod(value, nullptr);
        } else if (option == "--attr-timeout") {
            g_settings.attrTimeout = std::strtod(value, nullptr);
        } else if (option == "--counts") {
            g_settings.counts = value;
        } else {
            return Usage();
        }
    }
    // The backing folder is opened before mounting, so a bad path fails here with its system error
    // and nothing is mounted.
    g_root = ::open(g_settings.backing.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (g_root < 0) {
        std::perror(g_settings.backing.c_str());
        return 1;
    }
    fuse_operations ops{};
    ops.getattr = GetAttr;
    ops.readlink = ReadLink;
    ops.mkdir = MkDir;
    ops.unlink = Unlink;
    ops.rmdir = RmDir;
    ops.symlink = Symlink;
    ops.rename = Rename;
    ops.link = Link;
    ops.chmod = Chmod;
    ops.chown = Chown;
    ops.truncate = Truncate;
    ops.open = Open;
    ops.read = Read;
    ops.write = Write;
    ops.statfs = StatFs;
    ops.flush = Flush;
    ops.release = Release;
    ops.fsync = Fsync;
    ops.opendir = OpenDir;
    ops.readdir = ReadDir;
    ops.releasedir = ReleaseDir;
    ops.access = Access;
    ops.create = Create;
    ops.utimens = Utimens;
    ops.init = Init;
    ops.destroy = Destroy;

    // Both limits are set to the same count, so the pool keeps that many threads alive between
    // requests.
    const std::string maxThreads = "max_threads=" + std::to_string(threads);
    const std::string idleThreads = "max_idle_threads=" + std::to_string(threads);
    // -f keeps fuse_main in the foreground. default_permissions has the kernel check file modes,
    // and allow_other admits users other than the one mounting.
    std::vector<const char*> args = {argv[0],
                                     "-f",
                                     "-o",
                                     "default_permissions,allow_other,fsname=rptscan-test-fs",
                                     "-o",
                                     maxThreads.c_str(),
                                     "-o",
                                     idleThreads.c_str(),
                                     mountPoint.c_str()};
    // fuse_main returns after unmounting, once Destroy has written the counts.
    return fuse_main(static_cast<int>(args.size()), const_cast<char**>(args.data()), &ops, nullptr);
}
