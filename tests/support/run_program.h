// Runs another program as a user would and collects what it printed.
#pragma once

#include <string>
#include <vector>

namespace test_support {

struct Result {
    int status = -1;  // exit status; -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// The exit status RunProgram gives when the power to ignore file permissions
// could not be dropped (the test should skip).
constexpr int kCannotDropPowers = 125;

// Runs `program` with `args`, its output and errors going to files. With
// `asOrdinaryUser` the program is started without the power to ignore file
// permissions (it matters only when the tests run as root). With
// `stdoutPath`, standard output goes to that file instead and `out` stays
// empty.
Result RunProgram(const std::string& program, const std::vector<std::string>& args,
                  bool asOrdinaryUser = false, const char* stdoutPath = nullptr);

}  // namespace test_support
