/*
 * Runs one command as a child process and returns its wall time and the child's peak resident
 * size. Standard output is discarded. Standard error goes to a nameless temporary file, so a
 * failing command's message can be shown. Every failure, including the command's own, goes through
 * Fail, which ends this whole process with status 2.
 */
#include "process_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace bench {
namespace {

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "bench: %s\n", message.c_str());
    std::exit(2);
}

// Empties the page, dentry and inode caches of the whole machine (root only).
void DropCaches() {
    ::sync();
    const int fd = open("/proc/sys/vm/drop_caches", O_WRONLY);
    // sync first writes out dirty pages. Writing "3" then drops the page cache together with the
    // dentries and inodes.
    if (fd < 0 || write(fd, "3", 1) != 1) Fail("the caches cannot be dropped (root only)");
    close(fd);
}

}  // namespace

ProcessRun RunProcess(const std::vector<std::string>& command) {
    if (command.empty()) Fail("empty command");
    char errName[] = "/tmp/rptscan-bench-stderr.XXXXXX";
    const int errFd = mkstemp(errName);
    if (errFd < 0) Fail("cannot make a file for standard error");
    // Unlinked at once, the file lives only while errFd is open and leaves nothing behind on any
    // exit.
    unlink(errName);

    std::vector<char*> argv;
    for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    if (std::getenv("RPTSCAN_BENCH_DROP_CACHES")) DropCaches();
    // Flushing before fork keeps buffered output from being written twice, once by each process.
    std::fflush(nullptr);
    // The clock starts before fork, so fork and exec are counted in the time.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) Fail("fork failed");
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(errFd, STDERR_FILENO);
        execvp(argv[0], argv.data());
        std::perror(argv[0]);
        // _exit skips the inherited stdio buffers and atexit handlers. 127 marks a failed exec.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 gives this child's own resource use. On Linux, ru_maxrss is in kilobytes.
    if (wait4(pid, &status, 0, &usage) != pid) Fail("wait4 failed");
    const auto end = std::chrono::steady_clock::now();

    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        char text[4096];
        // Reading at offset 0 is needed because the child's writes moved the shared file offset.
        // At most 4095 bytes are kept, leaving room for the terminator.
        const ssize_t n = pread(errFd, text, sizeof text - 1, 0);
        text[n > 0 ? n : 0] = '\0';
        // This is the raw wait status, so exit code 1 prints as 256.
        Fail("'" + command[0] + "' failed (wait status " + std::to_string(status) + "): " + text);
    }
    close(errFd);
    return {std::chrono::duration<double>(end - start).count(),
            static_cast<double>(usage.ru_maxrss)};
}

}  // namespace bench
