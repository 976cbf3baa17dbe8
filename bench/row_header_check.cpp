// `header-check DIR PAIRS`: the report-file check over every file below DIR
// against a plain open / read 4108 bytes / close of the same files.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "ab_inproc.h"
#include "baselines.h"
#include "rows.h"
#include "scan/report_check.h"

namespace {

int HeaderCheck(const std::vector<std::string>& args) {
    // A wrong argument count returns 2, the usage exit status.
    if (args.size() != 2) return 2;
    const std::vector<std::string> files = bench::AllFilesBelow(args[0]);
    const int pairs = bench::PairsArgument(args[1]);

    int genuine = 0;
    // This untimed pass only counts genuine reports for the printed line.
    for (const std::string& file : files) genuine += IsReportFile(file) ? 1 : 0;
    std::printf("header check: %zu files, %d genuine\n", files.size(), genuine);

    auto check = [&files] {
        int count = 0;
        for (const std::string& file : files) count += IsReportFile(file) ? 1 : 0;
        // DoNotOptimize keeps the count alive, so the checking loop cannot be dropped.
        benchmark::DoNotOptimize(count);
    };
    auto plainRead = [&files] {
        // A static buffer, sized to the header read, is shared by every call, so no allocation is
        // inside the timing.
        static char buffer[bench::kHeaderReadBytes];
        ssize_t total = 0;
        for (const std::string& file : files)
            total += bench::ReadLeadingBytes(file, buffer, sizeof buffer);
        benchmark::DoNotOptimize(total);
    };
    bench::RunInProcessPair("header check, " + std::to_string(files.size()) + " files",
                            "IsReportFile", check, "open+read 4108+close", plainRead, pairs);
    return 0;
}

const bench::RowRegistrar kRow("header-check", "DIR PAIRS", HeaderCheck);

}  // namespace
