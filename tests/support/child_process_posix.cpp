/*
 * Runs a test's child program with fork and execv, and lets the test signal, poll and reap it. It
 * also opens a raw pseudo-terminal that the child can use as its terminal. ChildProcess keeps the
 * wait status from the first successful waitpid in status_ and sets reaped_, so Running, Wait and
 * Signal do not wait on or signal a process id that has already been reaped. TerminalScreen turns
 * captured terminal bytes into the text a screen would show.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

#include "support/child_process.h"

namespace test_support {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           int outFd, int errFd) {
    // argv is built before fork, so the child only has to redirect and exec; its pointers point
    // into `program` and `args`.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Exit 126 tells a failed redirection apart from 127, a failed exec.
        if (::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0) ::_exit(126);
        // The test's own signal settings must not carry over.
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
}

ChildProcess::~ChildProcess() {
    // Running reaps a child that has already ended, so only a live one is killed; Wait then
    // collects it.
    if (Running()) {
        ::kill(pid_, SIGKILL);
        Wait();
    }
}

void ChildProcess::Signal(int signal) {
    if (!reaped_) ::kill(pid_, signal);
}

bool ChildProcess::Running() {
    if (reaped_) return false;
    int wstatus = 0;
    // WNOHANG makes waitpid return 0 while the child runs; any result other than pid_ is taken as
    // still running.
    if (::waitpid(pid_, &wstatus, WNOHANG) != pid_) return true;
    reaped_ = true;
    status_ = wstatus;
    return false;
}

int ChildProcess::Wait(bool* bySignal) {
    if (!reaped_) {
        int wstatus = 0;
        // Retries until waitpid returns, for example after an interruption by a signal.
        while (::waitpid(pid_, &wstatus, 0) < 0) {
        }
        reaped_ = true;
        status_ = wstatus;
    }
    if (bySignal) *bySignal = WIFSIGNALED(status_);
    // A child ended by SIGKILL (9) gives 137; one that calls exit(3) gives 3.
    return WIFSIGNALED(status_) ? 128 + WTERMSIG(status_) : WEXITSTATUS(status_);
}

PseudoTerminal::PseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    const char* name = ::ptsname(master_);
    // O_NOCTTY keeps the program side from becoming the test's controlling terminal.
    program_ = name ? ::open(name, O_RDWR | O_NOCTTY) : -1;
    if (program_ < 0) throw std::runtime_error("cannot open the pseudo-terminal");
    // cfmakeraw turns off echo and the "\n" to "\r\n" output translation, so Drain returns the
    // child's bytes as it wrote them.
    struct termios raw {};
    ::tcgetattr(program_, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(program_, TCSANOW, &raw);
}

PseudoTerminal::~PseudoTerminal() {
    if (program_ >= 0) ::close(program_);
    if (master_ >= 0) ::close(master_);
}

std::string PseudoTerminal::Drain(int quietMs) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        struct pollfd ready {
            master_, POLLIN, 0
        };
        // Stops once nothing arrives within quietMs, or when the descriptor signals something
        // other than readable data, such as a hang-up.
        if (::poll(&ready, 1, quietMs) <= 0 || !(ready.revents & POLLIN)) return bytes;
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string TerminalScreen(const std::string& bytes) {
    std::string screen, line;
    std::size_t column = 0;
    const auto endLine = [&] {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        screen += line + '\n';
        line.clear();
        column = 0;
    };
    for (const char c : bytes) {
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            endLine();
        } else {
            // After "\r" the column is 0, so the following characters overwrite: "ab\rc" shows
            // "cb".
            if (column < line.size()) {
                line[column] = c;
            } else {
                line += c;
            }
            ++column;
        }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (!line.empty()) endLine();
    return screen;
}

}  // namespace test_support
