#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/journal_files.h"

namespace test_support {

std::string JournalStateFolder() {
    const struct passwd* entry = ::getpwuid(::geteuid());
    return std::string(entry ? entry->pw_dir : "") + "/.local/state/rptscan/";
}

std::string JournalFileOf(const std::string& outputFolder) {
    char resolved[PATH_MAX];
    if (::realpath(outputFolder.c_str(), resolved) == nullptr) return {};
    const std::string wanted = std::string("O\t") + resolved + "\t";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(JournalStateFolder(), ec)) {
        if (entry.path().extension() != ".journal") continue;
        std::ifstream in(entry.path());
        std::string line;
        if (std::getline(in, line) && std::getline(in, line) && line.starts_with(wanted)) {
            return entry.path().string();
        }
    }
    return {};
}

}  // namespace test_support
