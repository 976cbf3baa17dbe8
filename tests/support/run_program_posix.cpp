/*
 * Forks, and redirects the child's output and errors into files in a fresh temporary folder or
 * into stdoutPath. It can also drop file-permission capabilities from the child's bounding set
 * before exec. The parent waits and then reads the files back into the Result.
 */
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <initializer_list>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace test_support {

Result RunProgram(const std::string& program, const std::vector<std::string>& args,
                  bool asOrdinaryUser, const char* stdoutPath) {
    TempDir io;
    const std::string outPath = stdoutPath ? stdoutPath : io / "out";
    const std::string errPath = io / "err";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // 126 marks a failed redirection and 127 a failed exec; the caller sees both as the
        // status.
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
        if (asOrdinaryUser && ::geteuid() == 0) {
            // Once removed from the bounding set, these capabilities are not regained by the
            // program that execv starts, so a root child is held to permission bits.
            for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
                if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) ::_exit(kCannotDropPowers);
            }
        }
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    Result result;
    int wstatus = 0;
    // A failed fork, or a child ended by a signal, leaves the status at -1.
    if (pid > 0 && ::waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) {
        result.status = WEXITSTATUS(wstatus);
    }
    if (!stdoutPath) result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
}

}  // namespace test_support
