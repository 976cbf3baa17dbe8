// In-process A/B pairs on Google Benchmark: each side is a registered
// benchmark, and the two are run alternately (A B A B ...) after one warm-up
// run of each, so that drift of the machine hits both sides alike. Every run
// lets Google Benchmark choose the iteration count for at least `minSeconds`;
// the sample is the wall time of one iteration.
#pragma once

#include <functional>
#include <string>

namespace bench {

// Must be called once, with main's arguments, before any pair runs.
void InitInProcess(int* argc, char** argv);

// One pass of the work being measured. Results the compiler could drop must
// go through benchmark::DoNotOptimize.
using Pass = std::function<void()>;

// `minSeconds` is the least time Google Benchmark spends on one run of a
// side: RPTSCAN_BENCH_MIN_TIME (seconds) when set, else 0.2.
void RunInProcessPair(const std::string& row, const std::string& aName, Pass a,
                      const std::string& bName, Pass b, int pairs);

}  // namespace bench
