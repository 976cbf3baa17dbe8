// A second real account for POSIX tests where ownership matters: what
// another user plants or owns, and a program run as that user. Made once
// with useradd when the tests run as root; elsewhere the test should skip.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace test_support {

struct SecondUser {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string home;  // as the account database says (the second account's does not exist)
};

// The account "rptscan-other", created (without a home folder) when missing.
// False with `*why` when the tests do not run as root or it cannot be made.
bool GetSecondUser(SecondUser* user, std::string* why);

// A third account, "rptscan-third", with a home folder of its own under
// /var/lib (made with it when missing): one that runs a program keeping
// state of its own, such as a scan, beside the second account's files.
bool GetThirdUser(SecondUser* user, std::string* why);

// Runs `body` in a child process as `user` (groups, group and user set);
// answers the child's exit status, or -1 when it did not exit normally.
int RunAsUser(const SecondUser& user, const std::function<int()>& body);
// The same without waiting: the child's process id (-1 when it could not be
// started), for WaitForChild.
pid_t StartAsUser(const SecondUser& user, const std::function<int()>& body);
int WaitForChild(pid_t pid);

// Runs `program` with `args` as `user`, as RunProgram does.
Result RunProgramAsUser(const SecondUser& user, const std::string& program,
                        const std::vector<std::string>& args);

}  // namespace test_support
