// bench-cpu-control THREADS: a fixed amount of pure CPU work (no memory
// traffic, no system calls) split evenly over THREADS threads. Timed on 2
// threads against 1, it shows whether a second core was free while a row ran:
// about 0.5 when it was, near 1.0 when another program had it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr std::uint64_t kSteps = 600'000'000;

std::uint64_t Spin(std::uint64_t steps, std::uint64_t seed) {
    std::uint64_t x = seed | 1;
    for (std::uint64_t i = 0; i < steps; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
    }
    return x;
}

}  // namespace

int main(int argc, char** argv) {
    const int threads = argc == 2 ? std::atoi(argv[1]) : 0;
    if (threads < 1 || threads > 64) {
        std::fprintf(stderr, "usage: bench-cpu-control THREADS\n");
        return 2;
    }
    std::vector<std::uint64_t> results(static_cast<std::size_t>(threads));
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
        pool.emplace_back([&results, i, threads] {
            results[static_cast<std::size_t>(i)] =
                Spin(kSteps / static_cast<std::uint64_t>(threads), static_cast<std::uint64_t>(i));
        });
    }
    std::uint64_t sum = 0;
    for (int i = 0; i < threads; ++i) {
        pool[static_cast<std::size_t>(i)].join();
        sum += results[static_cast<std::size_t>(i)];
    }
    std::printf("%llu\n", static_cast<unsigned long long>(sum));
    return 0;
}
