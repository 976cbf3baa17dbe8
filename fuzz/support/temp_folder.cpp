/*
 * Makes one private scratch folder per process with mkdtemp, below $TMPDIR, else a writable
 * /dev/shm, else /tmp. Only when first asked, it also makes a second one on a different device.
 * Both paths sit in strings that are never freed, so the atexit handler that the first
 * ScratchFolder call registers can still remove both trees at exit. Run folders are made inside
 * either one. The whole-file helpers loop over read and write, retrying on EINTR, and every
 * failure goes to Fail, which aborts.
 */
#include "support/temp_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace fuzz {
namespace {

std::string CreateScratchIn(const std::string& base) {
    std::string templ = base + "/rptscan-fuzz.XXXXXX";
    // mkdtemp rewrites the six X's in place, which is why it gets the string's own writable
    // buffer.
    if (!mkdtemp(templ.data())) Fail("mkdtemp below " + base + ": " + std::strerror(errno));
    return templ;
}

std::string CreateScratch() {
    if (const char* env = std::getenv("TMPDIR"); env && *env) return CreateScratchIn(env);
    return CreateScratchIn(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
}

// Never destroyed: the exit handler below still needs them.
std::string& ScratchPath() {
    static auto* path = new std::string;
    return *path;
}

// The second scratch folder, on another file system; "" when there is none.
std::string& OtherScratchPath() {
    static auto* path = new std::string;
    return *path;
}

void RemoveScratch() {
    if (!ScratchPath().empty()) RemoveTree(ScratchPath());
    if (!OtherScratchPath().empty()) RemoveTree(OtherScratchPath());
}

std::string CreateOtherScratch() {
    struct stat mine;
    // Calling ScratchFolder here creates the main scratch first if none exists yet, so its device
    // is always known.
    if (stat(ScratchFolder().c_str(), &mine) != 0) Fail("stat " + ScratchFolder());
    std::vector<std::string> bases{"/dev/shm", "/tmp", "/var/tmp"};
    // A set variable replaces the whole list, so no other base is tried.
    if (const char* env = std::getenv("RPTSCAN_FUZZ_ELSEWHERE"); env && *env) bases = {env};
    for (const std::string& base : bases) {
        struct stat st;
        if (access(base.c_str(), W_OK) == 0 && stat(base.c_str(), &st) == 0 &&
            st.st_dev != mine.st_dev) {
            return CreateScratchIn(base);
        }
    }
    // The empty path stays for the whole process, because `looked` is never reset.
    return {};
}

}  // namespace

const std::string& ScratchFolder() {
    if (ScratchPath().empty()) {
        ScratchPath() = CreateScratch();
        // This runs only once, because ScratchPath is non-empty afterwards.
        std::atexit(RemoveScratch);
    }
    return ScratchPath();
}

std::string MakeFreshFolder() {
    std::string templ = ScratchFolder() + "/run.XXXXXX";
    if (!mkdtemp(templ.data())) Fail("mkdtemp: " + std::string(std::strerror(errno)));
    return templ;
}

std::string MakeFreshFolderElsewhere() {
    static bool looked = false;
    if (!looked) {
        looked = true;
        OtherScratchPath() = CreateOtherScratch();
    }
    if (OtherScratchPath().empty()) return {};
    std::string templ = OtherScratchPath() + "/run.XXXXXX";
    if (!mkdtemp(templ.data())) Fail("mkdtemp: " + std::string(std::strerror(errno)));
    return templ;
}

void RemoveTree(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (ec) Fail("remove " + path + ": " + ec.message());
}

void WriteWholeFile(const std::string& path, const Bytes& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) Fail("open " + path + " for writing: " + std::strerror(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take fewer bytes than asked, so `done` only advances by n and the loop
        // repeats.
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("write " + path + ": " + std::strerror(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    close(fd);
}

Bytes ReadWholeFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail("open " + path + " for reading: " + std::strerror(errno));
    Bytes bytes;
    unsigned char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("read " + path + ": " + std::strerror(errno));
        }
        // A read of zero bytes means end of file.
        if (n == 0) break;
        bytes.insert(bytes.end(), buf, buf + n);
    }
    close(fd);
    return bytes;
}

void Fail(const std::string& what) {
    std::fprintf(stderr, "\n*** fuzz property failed: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace fuzz
