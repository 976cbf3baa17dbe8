// `settings WINDIR PAIRS`: the settings object loading WINDIR/Vek.ini (all 33
// sections, 1219 values) and being destroyed again, against SimpleIni loading
// the same file and fetching the same values.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "ab_inproc.h"
#include "ini_fetch.h"
#include "rows.h"
#include "settings/quorvel_settings.h"

namespace {

int Settings(const std::vector<std::string>& args) {
    if (args.size() != 2) return 2;
    const std::string windowsDir = args[0];
    const std::string file = windowsDir + "/Vek.ini";
    const int pairs = bench::PairsArgument(args[1]);
    {
        CQuorvelSettings settings(windowsDir);
        if (!settings.ErrorText.empty()) {
            std::fprintf(stderr, "rptscan-bench: settings did not load %s: %s\n", file.c_str(),
                         settings.ErrorText.c_str());
            return 1;
        }
    }
    const std::vector<bench::IniFetch> fetches = bench::ProductFetches();
    bench::RunInProcessPair(
        "settings load, 33 sections, 1219 values", "CQuorvelSettings",
        [&] {
            CQuorvelSettings settings(windowsDir);
            benchmark::DoNotOptimize(settings.ErrorText.data());
        },
        "SimpleIni", [&] { benchmark::DoNotOptimize(bench::SimpleIniLoadAndFetch(file, fetches)); },
        pairs);
    return 0;
}

const bench::RowRegistrar kRow("settings", "WINDIR PAIRS", Settings);

}  // namespace
