/*
 * Runs two callables as Google Benchmark benchmarks inside this process and turns their
 * alternating per-iteration wall times into one A/B report. RunInProcessPair registers each side
 * under a fresh name and then calls RunOne once per side per round. RunOne runs exactly one
 * benchmark through a name filter, and CaptureReporter keeps the seconds per iteration of that
 * run. InitInProcess must come first, because it hands main's arguments to benchmark::Initialize.
 */
#include "ab_inproc.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <stdexcept>

#include "ab_report.h"

namespace bench {
namespace {

// Keeps the wall time per iteration of the last run and shows nothing.
class CaptureReporter : public benchmark::BenchmarkReporter {
  public:
    // Returning true lets the run go ahead; the context itself is never printed.
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // A failed run throws, so one broken side stops the whole pair instead of feeding a
            // sample into the report.
            if (run.error_occurred) throw std::runtime_error(run.error_message);
            // Only iteration runs with a nonzero count set the value. For example, 0.4 s
            // accumulated over 2000 iterations gives 0.0002 s.
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
        }
    }
    // Stays -1 when the run reported no iteration run.
    double seconds = -1;
};

double RunOne(const std::string& name) {
    CaptureReporter reporter;
    // Options such as the minimum time are appended to the name after a "/".
    if (benchmark::RunSpecifiedBenchmarks(&reporter, "^" + name + "(/|$)") != 1)
        throw std::logic_error("benchmark " + name + " is not registered exactly once");
    return reporter.seconds;
}

}  // namespace

void InitInProcess(int* argc, char** argv) {
    benchmark::Initialize(argc, argv);
}

void RunInProcessPair(const std::string& row, const std::string& aName, Pass a,
                      const std::string& bName, Pass b, int pairs) {
    const char* minTime = std::getenv("RPTSCAN_BENCH_MIN_TIME");
    const double minSeconds = minTime && std::atof(minTime) > 0 ? std::atof(minTime) : 0.2;
    // The counter lives across calls, so every pair gets names that no earlier registration in
    // this process used.
    static int serial = 0;
    const std::string id = "pair" + std::to_string(++serial);
    const std::string nameA = id + "_A", nameB = id + "_B";
    auto body = [](Pass pass) {
        return [pass](benchmark::State& state) {
            for (auto _ : state) pass();
        };
    };
    benchmark::RegisterBenchmark(nameA.c_str(), body(std::move(a)))
        ->MinTime(minSeconds)
        ->UseRealTime();
    benchmark::RegisterBenchmark(nameB.c_str(), body(std::move(b)))
        ->MinTime(minSeconds)
        ->UseRealTime();

    // The warm-up results are thrown away.
    RunOne(nameA);  // warm-up
    RunOne(nameB);
    AbSamples samples{row, aName, bName, "s", {}, {}};
    // Each round pushes A and then B, which keeps b[i] taken right after a[i].
    for (int i = 0; i < pairs; ++i) {
        samples.a.push_back(RunOne(nameA));
        samples.b.push_back(RunOne(nameB));
    }
    Report(samples);
}

}  // namespace bench
