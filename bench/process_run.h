// Runs one command as a child process and measures it.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct ProcessRun {
    double seconds = 0;  // wall time from fork to exit
    double peakKiB = 0;  // the child's peak resident set size
};

// Runs `command` (argv[0] searched in PATH) with standard output sent to
// /dev/null; with RPTSCAN_BENCH_DROP_CACHES set, after dropping the
// machine's caches (which needs root). A command that does not exit with status 0 ends this process
// with exit status 2 and the command's standard error shown.
ProcessRun RunProcess(const std::vector<std::string>& command);

}  // namespace bench
