// bench-ab-proc: times two whole commands alternately, A B A B ..., after one
// warm-up run of each, and reports the medians and the median of the
// per-pair ratios of wall time and of peak resident memory.
//
//   bench-ab-proc ROW PAIRS A-NAME B-NAME :: A-COMMAND... :: B-COMMAND...
//
// Each command's standard output goes to /dev/null; a command that exits
// with a status other than 0 stops the run with its standard error shown.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ab_report.h"
#include "process_run.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<std::string> commandA, commandB;
    if (args.size() >= 5 && args[4] == "::") {
        std::vector<std::string>* target = &commandA;
        for (std::size_t i = 5; i < args.size(); ++i) {
            if (args[i] == "::" && target == &commandA) {
                target = &commandB;
            } else {
                target->push_back(args[i]);
            }
        }
    }
    const int pairs = args.size() > 1 ? std::atoi(args[1].c_str()) : 0;
    if (commandA.empty() || commandB.empty() || pairs < 1) {
        std::fprintf(stderr,
                     "usage: bench-ab-proc ROW PAIRS A-NAME B-NAME :: A-COMMAND... :: "
                     "B-COMMAND...\n");
        return 2;
    }

    // Warm-up: fills the page cache and the dentry cache for both sides.
    bench::RunProcess(commandA);
    bench::RunProcess(commandB);

    bench::AbSamples time{args[0], args[2], args[3], "s", {}, {}};
    bench::AbSamples memory{args[0] + " (peak RSS)", args[2], args[3], "KiB", {}, {}};
    for (int i = 0; i < pairs; ++i) {
        const bench::ProcessRun a = bench::RunProcess(commandA);
        const bench::ProcessRun b = bench::RunProcess(commandB);
        time.a.push_back(a.seconds);
        time.b.push_back(b.seconds);
        memory.a.push_back(a.peakKiB);
        memory.b.push_back(b.peakKiB);
    }
    bench::Report(time);
    bench::Report(memory);
    return 0;
}
