// The commands of rptscan-bench; each row's source file registers its own.
#pragma once

#include <string>
#include <vector>

namespace bench {

// Runs one command on its arguments (the command name removed); answers the
// process's exit status.
using RowMain = int (*)(const std::vector<std::string>& args);

struct RowRegistrar {
    RowRegistrar(const char* name, const char* usage, RowMain main);
};

// PAIRS argument text as a count of at least 1; exits with usage text otherwise.
int PairsArgument(const std::string& text);

}  // namespace bench
