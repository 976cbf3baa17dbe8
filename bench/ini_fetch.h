// Which INI values an INI benchmark fetches, and the SimpleIni baseline that
// loads a file and fetches them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ini_keys.h"

namespace bench {

struct IniFetch {
    std::string section;
    std::string key;
    IniKind kind;
};

// The 1219 values the settings library reads, in its order, with its kinds.
std::vector<IniFetch> ProductFetches();

// Every key line of `file`, in file order, fetched as text.
std::vector<IniFetch> FetchesInFile(const std::string& file);

// Loads `file` with SimpleIni (letter case ignored, as our accessor does) and
// fetches every value; answers a checksum of what was fetched. Throws
// std::runtime_error when the file cannot be loaded.
std::size_t SimpleIniLoadAndFetch(const std::string& file, const std::vector<IniFetch>& fetches);

}  // namespace bench
