/*
 * Builds the lists of section, key and kind that the INI benchmarks fetch, and runs the SimpleIni
 * side of those benchmarks. A list comes either from the settings library's key tables, through
 * ProductIniSections, or from scanning one file's key lines. SimpleIniLoadAndFetch loads the file
 * once, reads each fetch with the getter for its kind, and sums the results into a checksum that
 * callers compare with the accessor's.
 */
#include "ini_fetch.h"

// 8-bit texts as they are, like our accessor; no wide-character conversion.
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <fstream>
#include <stdexcept>

namespace bench {

std::vector<IniFetch> ProductFetches() {
    std::vector<IniFetch> fetches;
    for (const IniSection& section : ProductIniSections())
        for (const IniKey& key : section.keys)
            fetches.push_back({section.name, key.name, key.kind});
    return fetches;
}

std::vector<IniFetch> FetchesInFile(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file);
    std::vector<IniFetch> fetches;
    std::string line, section;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Blank lines and lines starting with ';' are skipped. Leading spaces are not trimmed, so
        // an indented line is taken as a key line.
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            // The name is the text between '[' and the first ']'. With no ']', the length wraps to
            // npos - 1 and the name becomes the rest of the line.
            section = line.substr(1, line.find(']') - 1);
        } else if (const auto equals = line.find('='); equals != std::string::npos) {
            // The key is everything before the first '=', untrimmed. Keys seen before any header
            // get an empty section, and repeated keys give repeated fetches.
            fetches.push_back({section, line.substr(0, equals), IniKind::Text});
        }
    }
    return fetches;
}

std::size_t SimpleIniLoadAndFetch(const std::string& file, const std::vector<IniFetch>& fetches) {
    CSimpleIniA ini;
    if (ini.LoadFile(file.c_str()) < 0) throw std::runtime_error("SimpleIni cannot load " + file);
    std::size_t checksum = 0;
    for (const IniFetch& fetch : fetches) {
        const char* section = fetch.section.c_str();
        const char* key = fetch.key.c_str();
        switch (fetch.kind) {
            case IniKind::Text:
                // A missing key yields the default "", which adds 0.
                checksum += std::char_traits<char>::length(ini.GetValue(section, key, ""));
                break;
            case IniKind::Integer:
                // Negative values wrap when cast, but equal values still give equal checksum sums.
                checksum += static_cast<std::size_t>(ini.GetLongValue(section, key, 0));
                break;
            case IniKind::Float:
                checksum += static_cast<std::size_t>(ini.GetDoubleValue(section, key, 0.0));
                break;
        }
    }
    return checksum;
}

}  // namespace bench
