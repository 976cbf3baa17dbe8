// `ini FILE PAIRS` and `product-ini FILE PAIRS`: our INI accessor loading a
// file and fetching values, against SimpleIni doing the same. `ini` fetches
// every key of the file as text; `product-ini` fetches the settings library's
// 1219 values with their kinds.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>

#include "ab_inproc.h"
#include "ini/ini_file.h"
#include "ini_fetch.h"
#include "rows.h"

namespace {

// Mirrors SimpleIniLoadAndFetch kind by kind, with the same defaults and the same casts. The two
// checksums match whenever both readers return the same values.
std::size_t AccessorLoadAndFetch(const std::string& file,
                                 const std::vector<bench::IniFetch>& fetches) {
    TIniFile ini(file);
    std::size_t checksum = 0;
    for (const bench::IniFetch& fetch : fetches) {
        switch (fetch.kind) {
            case bench::IniKind::Text:
                checksum += ini.ReadString(fetch.section, fetch.key, "").size();
                break;
            case bench::IniKind::Integer:
                checksum += static_cast<std::size_t>(ini.ReadInteger(fetch.section, fetch.key, 0));
                break;
            case bench::IniKind::Float:
                checksum += static_cast<std::size_t>(ini.ReadFloat(fetch.section, fetch.key, 0.0));
                break;
        }
    }
    return checksum;
}

int Compare(const std::string& file, const std::vector<bench::IniFetch>& fetches,
            const std::string& pairsText) {
    const int pairs = bench::PairsArgument(pairsText);
    // The struct is zero-filled, so if stat fails the printed size is 0.
    struct stat info {};
    stat(file.c_str(), &info);
    // These untimed runs only produce the checksums. A mismatch is marked "(DIFFER)" but does not
    // stop the timing.
    const std::size_t ours = AccessorLoadAndFetch(file, fetches);
    const std::size_t theirs = bench::SimpleIniLoadAndFetch(file, fetches);
    std::printf("ini %s: %lld bytes, %zu values fetched, checksums %zu / %zu%s\n", file.c_str(),
                static_cast<long long>(info.st_size), fetches.size(), ours, theirs,
                ours == theirs ? "" : " (DIFFER)");

    char row[128];
    // The size shows in MiB; for example, 3145728 bytes gives 3.00.
    std::snprintf(row, sizeof row, "INI load + %zu reads, %.2f MiB", fetches.size(),
                  static_cast<double>(info.st_size) / (1024.0 * 1024));
    // Each call constructs a new reader and reloads the file, so every timed sample includes the
    // load as well as all the fetches.
    bench::RunInProcessPair(
        row, "TIniFile", [&] { benchmark::DoNotOptimize(AccessorLoadAndFetch(file, fetches)); },
        "SimpleIni", [&] { benchmark::DoNotOptimize(bench::SimpleIniLoadAndFetch(file, fetches)); },
        pairs);
    return 0;
}

int AnyIni(const std::vector<std::string>& args) {
    if (args.size() != 2) return 2;
    // The `ini` row fetches every key line of the given file as text.
    return Compare(args[0], bench::FetchesInFile(args[0]), args[1]);
}

int ProductIni(const std::vector<std::string>& args) {
    if (args.size() != 2) return 2;
    // The `product-ini` row fetches the settings library's keys with their integer, float or text
    // kinds, whatever the file holds.
    return Compare(args[0], bench::ProductFetches(), args[1]);
}

// These objects register both rows by name during static initialization, before main runs.
const bench::RowRegistrar kAny("ini", "FILE PAIRS", AnyIni);
const bench::RowRegistrar kProduct("product-ini", "FILE PAIRS", ProductIni);

}  // namespace
