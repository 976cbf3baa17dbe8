/*
 * Starts the test file system program in a forked child and manages its mount for the lifetime of
 * a TestFsMount. The constructor takes the mount as made when the mount point's device number
 * differs from its value before the fork. It gives up when the child exits or after ten seconds,
 * and the child's log then becomes problem(). Unmount tries umount2, then fusermount3, then a lazy
 * detach, reaps the child and answers the counts file the program writes on shutdown. pid_ above
 * zero is the mounted state that both methods check.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_fs_mount.h"

namespace test_support {

namespace {

// 0 when stat fails.
dev_t DeviceOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

// Waits for the process up to `seconds`; true when it ended.
bool Reap(pid_t pid, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    // Polls every 5 ms; a non-zero answer, either the pid or -1 when there is no such child,
    // counts as ended.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace

TestFsMount::TestFsMount(const std::string& backing, const std::string& mountPoint,
                         const Settings& settings)
    : mountPoint_(mountPoint) {
#if defined(RPTSCAN_TEST_FS)
    // The program path comes from the build; without it the text stays empty and the mount is not
    // tried.
    const std::string program = RPTSCAN_TEST_FS;
#else
    const std::string program;
#endif
    if (program.empty()) {
        problem_ = "rptscan-test-fs was not built (libfuse3 missing)";
        return;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        problem_ = "no /dev/fuse to mount a user-space file system with";
        return;
    }
    // Any counts file is removed before the start, so Unmount reads only what this run writes.
    counts_ = files_ / "counts";
    log_ = files_ / "log";
    ::unlink(counts_.c_str());
    // The device number before mounting; a different one later means the new file system is in
    // place.
    const dev_t before = DeviceOf(mountPoint);
    std::vector<std::string> args = {program,
                                     backing,
                                     mountPoint,
                                     "--max-read",
                                     std::to_string(settings.maxRead),
                                     "--delay-us",
                                     std::to_string(settings.delayUs),
                                     "--threads",
                                     std::to_string(settings.threads),
                                     "--counts",
                                     counts_};
    const pid_t pid = ::fork();
    if (pid == 0) {
        // In the child, stdout and stderr go to the log, so a failed start can be reported through
        // problem().
        const int log = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        std::vector<char*> argv;
        // arg.data() gives the non-const char* execv needs, pointing into the child's copy of
        // args.
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    if (pid < 0) {
        problem_ = "fork failed";
        return;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        if (DeviceOf(mountPoint) != before) {
            pid_ = pid;
            return;
        }
        int status = 0;
        // If the child has already exited or ten seconds have passed, it is killed and reaped so
        // no zombie remains, and its log becomes the problem.
        if (::waitpid(pid, &status, WNOHANG) == pid || std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            problem_ = "the test file system could not be mounted: " + ReadFile(log_);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TestFsMount::~TestFsMount() {
    if (mounted()) Unmount();
}

std::string TestFsMount::Unmount() {
    if (!mounted()) return {};
    // umount2 works as root. Otherwise fusermount3 unmounts for the user who mounted, and
    // MNT_DETACH is the last resort.
    if (::umount2(mountPoint_.c_str(), 0) != 0) {
        const std::string command = "fusermount3 -u '" + mountPoint_ + "' 2>/dev/null";
        if (std::system(command.c_str()) != 0) ::umount2(mountPoint_.c_str(), MNT_DETACH);
    }
    // The program exits after the unmount; if it has not exited within ten seconds, it gets
    // SIGKILL and is waited for again.
    if (!Reap(pid_, 10)) {
        ::kill(pid_, SIGKILL);
        Reap(pid_, 10);
    }
    pid_ = -1;
    std::error_code ignored;
    // A program killed before Destroy ran leaves no counts file, and the answer is then empty.
    return fs::exists(counts_, ignored) ? ReadFile(counts_) : std::string();
}

}  // namespace test_support
