/*
 * Finds or creates local test accounts and runs code or programs under them in forked children.
 * GetSecondUser and GetThirdUser share GetTestUser, which needs root, serialises account creation
 * across concurrently running test programs with an flock on a shared lock file, and looks the
 * account up with getpwnam before and after running useradd. StartAsUser forks and, in the child,
 * drops supplementary groups, then the group, then the user, before running the body; WaitForChild
 * turns the wait status into an exit code. RunProgramAsUser builds on RunAsUser, sending the
 * child's output to files in a world-writable temporary folder that the parent reads back.
 */
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "support/second_user.h"
#include "support/temp_dir.h"

namespace test_support {

namespace {

// Fills `user` from the account database. When no account has the name, it answers false and
// leaves `user` untouched. A null home becomes an empty text.
bool Look(const char* name, SecondUser* user) {
    const struct passwd* entry = ::getpwnam(name);
    if (entry == nullptr) return false;
    user->uid = entry->pw_uid;
    user->gid = entry->pw_gid;
    user->home = entry->pw_dir ? entry->pw_dir : "";
    return true;
}

// setgroups and setgid must come before setuid, because once the user id is no longer root the
// process cannot change its groups. The && chain stops at the first failure.
bool BecomeUser(const SecondUser& user) {
    return ::setgroups(0, nullptr) == 0 && ::setgid(user.gid) == 0 && ::setuid(user.uid) == 0;
}

// The account `name`, made with useradd when missing: with `home`, a home
// folder of its own under /var/lib, else none.
bool GetTestUser(const char* name, bool home, SecondUser* user, std::string* why) {
    if (::geteuid() != 0) {
        *why = "another account can only be made by root";
        return false;
    }
    // Test programs run side by side: one of them makes the account.
    const int lock = ::open("/tmp/.rptscan-second-user.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // If the lock file cannot be opened, the account is still looked up and made, only without
    // serialisation against other test programs.
    if (lock >= 0) ::flock(lock, LOCK_EX);
    bool found = Look(name, user);
    if (!found) {
        const std::string command =
            std::string("useradd --system ") +
            (home ? std::string("--create-home --home-dir /var/lib/") + name
                  : std::string("--no-create-home --home-dir /nonexistent/") + name) +
            " --shell /usr/sbin/nologin " + name + " >/dev/null 2>&1";
        // A zero exit from useradd is not enough on its own: the account must also be found
        // afterwards, so that `user` is filled.
        found = std::system(command.c_str()) == 0 && Look(name, user);
    }
    // Closing the descriptor releases the flock, so the next waiting test program finds the
    // account this one made.
    if (lock >= 0) ::close(lock);
    if (!found) *why = std::string("could not make the account ") + name + " with useradd";
    return found;
}

}  // namespace

bool GetSecondUser(SecondUser* user, std::string* why) {
    return GetTestUser("rptscan-other", false, user, why);
}

bool GetThirdUser(SecondUser* user, std::string* why) {
    return GetTestUser("rptscan-third", true, user, why);
}

pid_t StartAsUser(const SecondUser& user, const std::function<int()>& body) {
    const pid_t pid = ::fork();
    // The child exits with 125 when the identity could not be changed, so a failed switch differs
    // from the body's own codes. _exit skips the atexit handlers and stdio buffers the child
    // inherited. When fork fails, -1 is returned.
    if (pid == 0) ::_exit(BecomeUser(user) ? body() : 125);
    return pid;
}

int WaitForChild(pid_t pid) {
    int status = 0;
    // -1 covers three cases: a failed fork (pid -1), a failed waitpid, and a child ended by a
    // signal.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

int RunAsUser(const SecondUser& user, const std::function<int()>& body) {
    return WaitForChild(StartAsUser(user, body));
}

Result RunProgramAsUser(const SecondUser& user, const std::string& program,
                        const std::vector<std::string>& args) {
    // The folder belongs to the calling account; the chmod to 0777 below lets the other user
    // create the out and err files in it.
    TempDir io;
    ::chmod(io.path().c_str(), 0777);
    const std::string outPath = io / "out";
    const std::string errPath = io / "err";
    Result result;
    // The lambda runs in the child after the switch to `user`, so the output files are created by
    // that user.
    result.status = RunAsUser(user, [&] {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // 126 reports that output could not be redirected; 127 below is reached only when execv
        // returns, that is, when the program could not be started.
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) return 126;
        // argv[0] is the program path itself, and the list ends with the null pointer execv
        // requires.
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        return 127;
    });
    // Read in the parent after the child ended. ReadFile throws when a file was never made, as
    // when the switch to the user failed with 125.
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
}

}  // namespace test_support
