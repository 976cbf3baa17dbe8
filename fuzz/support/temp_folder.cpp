#include "support/temp_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fuzz {
namespace {

std::string CreateScratch() {
    std::string base;
    if (const char* env = std::getenv("TMPDIR"); env && *env) {
        base = env;
    } else if (access("/dev/shm", W_OK) == 0) {
        base = "/dev/shm";
    } else {
        base = "/tmp";
    }
    std::string templ = base + "/rptscan-fuzz.XXXXXX";
    if (!mkdtemp(templ.data())) Fail("mkdtemp below " + base + ": " + std::strerror(errno));
    return templ;
}

std::string& ScratchPath() {
    static std::string path;
    return path;
}

void RemoveScratch() {
    if (!ScratchPath().empty()) RemoveTree(ScratchPath());
}

}  // namespace

const std::string& ScratchFolder() {
    if (ScratchPath().empty()) {
        ScratchPath() = CreateScratch();
        std::atexit(RemoveScratch);
    }
    return ScratchPath();
}

std::string MakeFreshFolder() {
    std::string templ = ScratchFolder() + "/run.XXXXXX";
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
