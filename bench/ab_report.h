// Summaries of an A/B pair measured alternately (A B A B ...): the median of
// each side and the median of the per-pair ratios A/B, printed as one row and,
// when RPTSCAN_BENCH_TSV names a file, appended to it as one tab-separated
// line for the results table.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct AbSamples {
    std::string row;    // what is compared, e.g. "header check, 20000 files"
    std::string aName;  // our side
    std::string bName;  // the baseline
    std::string unit;   // what one sample measures: "s" (seconds) or "KiB"
    std::vector<double> a;
    std::vector<double> b;  // b[i] was taken right after a[i]
};

struct AbSummary {
    double medianA = 0;
    double medianB = 0;
    double medianRatio = 0;  // median over i of a[i] / b[i]
    double minRatio = 0;
    double maxRatio = 0;
};

double Median(std::vector<double> values);
AbSummary Summarise(const AbSamples& samples);

// Prints the row to standard output (and the TSV line, see above).
void Report(const AbSamples& samples);

}  // namespace bench
