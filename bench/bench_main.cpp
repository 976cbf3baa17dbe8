// rptscan-bench: in-process A/B pairs of our code against plain baselines.
// `rptscan-bench` alone lists the commands this build has.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "ab_inproc.h"
#include "rows.h"

namespace bench {
namespace {

// The usage text shown in the command list, and the entry point that gets the arguments after the
// command name.
struct Row {
    const char* usage;
    RowMain main;
};

// A function-local static is built on first use, so registrars running as static initialisers in
// other files can add rows whatever the initialisation order.
std::map<std::string, Row>& Rows() {
    static std::map<std::string, Row> rows;
    return rows;
}

}  // namespace

RowRegistrar::RowRegistrar(const char* name, const char* usage, RowMain main) {
    // Registering the same name twice keeps only the later row.
    Rows()[name] = {usage, main};
}

int PairsArgument(const std::string& text) {
    // atoi gives 0 for text that is not a number, so "abc" and "0" both end the program with
    // status 2.
    const int pairs = std::atoi(text.c_str());
    if (pairs < 1) {
        std::fprintf(stderr, "rptscan-bench: PAIRS must be a count of at least 1, not '%s'\n",
                     text.c_str());
        std::exit(2);
    }
    return pairs;
}

}  // namespace bench

int main(int argc, char** argv) {
    // Runs before the lookup because Initialize removes the flags it recognises from argv and
    // lowers argc.
    bench::InitInProcess(&argc, argv);
    const auto found = argc > 1 ? bench::Rows().find(argv[1]) : bench::Rows().end();
    if (found == bench::Rows().end()) {
        std::fprintf(stderr, "usage:\n");
        for (const auto& [name, row] : bench::Rows())
            std::fprintf(stderr, "  rptscan-bench %s %s\n", name.c_str(), row.usage);
        return 2;
    }
    // argv + 2 skips the program name and the command name.
    return found->second.main(std::vector<std::string>(argv + 2, argv + argc));
}
