// A program started for a test that acts on it while it runs: sends it real
// signals at chosen moments, and gives it a pseudo-terminal where it expects
// a person. POSIX only (for *_posix tests). The child's standard output and
// error go to the given descriptors; a child still running when the object
// goes is killed and reaped.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace test_support {

class ChildProcess {
  public:
    // Starts `program` with `args`; standard output to `outFd`, standard
    // error to `errFd` (both stay open in the caller too). Throws
    // std::runtime_error when it cannot be started.
    ChildProcess(const std::string& program, const std::vector<std::string>& args, int outFd,
                 int errFd);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void Signal(int signal);
    // True while it has not ended.
    bool Running();
    // Waits for its end: its exit status, or 128 plus the signal that ended
    // it, as a shell reports it; `*bySignal` tells which.
    int Wait(bool* bySignal = nullptr);

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

// A pseudo-terminal in raw mode (no line-end translation): the program side
// to hand to a child, and this side to read what it wrote.
class PseudoTerminal {
  public:
    PseudoTerminal();  // throws std::runtime_error when none can be had
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int ProgramSide() const { return program_; }
    // Everything written to it so far; waits up to `quietMs` for more each
    // time it runs dry.
    std::string Drain(int quietMs = 100);

  private:
    int master_ = -1;
    int program_ = -1;
};

// Shows what a terminal would after `bytes`: "\r" returns to the start of the
// line and what follows overwrites, "\n" starts a new line; trailing blanks
// of each line are dropped. Lines end with "\n".
std::string TerminalScreen(const std::string& bytes);

}  // namespace test_support
