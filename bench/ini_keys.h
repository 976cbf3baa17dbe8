// The key lists of the product INI file: the generator writes a
// realistic file from them and the baseline INI reader fetches exactly the
// values the settings library reads.
#pragma once

#include <span>
#include <vector>

namespace bench {

enum class IniKind { Text, Integer, Float };

struct IniKey {
    const char* name;
    IniKind kind;
};

struct IniSection {
    const char* name;
    bool writable;
    std::span<const IniKey> keys;
};

// The 33 sections in the settings library's order, each with its keys in
// read order (1219 keys in all), as the settings library's key tables list
// them. Built on first use; the names point into those tables.
const std::vector<IniSection>& ProductIniSections();

}  // namespace bench
