/*
 * Reduces paired A/B samples to the two medians and the median, least and greatest per-pair ratio,
 * and prints them as one fixed-width row. Summarise checks that the samples pair up, builds a[i] /
 * b[i] for each pair and takes medians through Median. Report formats both medians with Quantity
 * according to the unit, writes the row to standard output and, when RPTSCAN_BENCH_TSV is set and
 * not empty, appends the same fields to that file.
 */
#include "ab_report.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace bench {

// The vector is taken by value, so sorting leaves the caller's samples in their order.
double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // An odd count takes the middle value; an even count averages the two middle ones. For
    // example, {3, 1, 2, 4} sorts to 1 2 3 4 and gives (2 + 3) / 2 = 2.5.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

AbSummary Summarise(const AbSamples& samples) {
    if (samples.a.size() != samples.b.size() || samples.a.empty())
        throw std::invalid_argument("A/B samples must come in complete pairs");
    std::vector<double> ratios;
    for (std::size_t i = 0; i < samples.a.size(); ++i)
        ratios.push_back(samples.b[i] > 0 ? samples.a[i] / samples.b[i] : 0);
    AbSummary s;
    s.medianA = Median(samples.a);
    s.medianB = Median(samples.b);
    s.medianRatio = Median(ratios);
    // The check above rejects empty samples, so both min_element and max_element point at a real
    // ratio.
    s.minRatio = *std::min_element(ratios.begin(), ratios.end());
    s.maxRatio = *std::max_element(ratios.begin(), ratios.end());
    return s;
}

namespace {

// "12.3 ms" style text for seconds; kibibytes whole, other units with two
// decimals.
std::string Quantity(double value, const std::string& unit) {
    char text[64];
    if (unit == "KiB") {
        std::snprintf(text, sizeof text, "%.0f %s", value, unit.c_str());
    } else if (unit != "s") {
        std::snprintf(text, sizeof text, "%.2f %s", value, unit.c_str());
    } else if (value >= 1) {
        std::snprintf(text, sizeof text, "%.3f s", value);
    } else if (value >= 1e-3) {
        std::snprintf(text, sizeof text, "%.2f ms", value * 1e3);
    } else if (value >= 1e-6) {
        std::snprintf(text, sizeof text, "%.2f us", value * 1e6);
    } else {
        std::snprintf(text, sizeof text, "%.1f ns", value * 1e9);
    }
    return text;
}

}  // namespace

void Report(const AbSamples& samples) {
    const AbSummary s = Summarise(samples);
    const std::string a = Quantity(s.medianA, samples.unit);
    const std::string b = Quantity(s.medianB, samples.unit);
    std::printf("%-44s A %-38s %12s | B %-38s %12s | A/B %.3f (pairs %zu, %.3f..%.3f)\n",
                samples.row.c_str(), samples.aName.c_str(), a.c_str(), samples.bName.c_str(),
                b.c_str(), s.medianRatio, samples.a.size(), s.minRatio, s.maxRatio);
    // Flushing puts the row out at once even when standard output is a pipe.
    std::fflush(stdout);
    if (const char* tsv = std::getenv("RPTSCAN_BENCH_TSV"); tsv && *tsv) {
        // The file is opened in append mode on every call, so rows build up across runs. A file
        // that cannot be opened is skipped without a message.
        if (FILE* f = std::fopen(tsv, "a")) {
            std::fprintf(f, "%s\t%s\t%s\t%s\t%s\t%.3f\t%zu\t%.3f\t%.3f\n", samples.row.c_str(),
                         samples.aName.c_str(), a.c_str(), samples.bName.c_str(), b.c_str(),
                         s.medianRatio, samples.a.size(), s.minRatio, s.maxRatio);
            std::fclose(f);
        }
    }
}

}  // namespace bench
