/*
 * Finds and prunes move journals in the account's state folder. It reads each journal's second
 * line, which starts with "O", a tab, the output folder's path and another tab. JournalFileOf
 * resolves the folder with realpath first so that it matches the recorded path.
 * ForgetJournalsBelow compares the folder text as given.
 */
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
    // Without a password entry the home part is empty, and the path starts at "/.local".
    return std::string(entry ? entry->pw_dir : "") + "/.local/state/rptscan/";
}

std::string JournalFileOf(const std::string& outputFolder) {
    char resolved[PATH_MAX];
    if (::realpath(outputFolder.c_str(), resolved) == nullptr) return {};
    // The closing tab keeps "/a/out" from matching a journal of "/a/out2".
    const std::string wanted = std::string("O\t") + resolved + "\t";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(JournalStateFolder(), ec)) {
        // Only ".journal" files are searched here, while ForgetJournalsBelow also takes
        // ".journal.old" files.
        if (entry.path().extension() != ".journal") continue;
        std::ifstream in(entry.path());
        std::string line;
        if (std::getline(in, line) && std::getline(in, line) && line.starts_with(wanted)) {
            return entry.path().string();
        }
    }
    return {};
}

void ForgetJournalsBelow(const std::string& folder) {
    // The temporary folders of tests lie in /tmp or /dev/shm, which are no
    // links: the text is the full path the journals record.
    if (folder.empty() || folder[0] != '/') return;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(JournalStateFolder(), ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with(".journal") && !name.ends_with(".journal.old")) continue;
        std::ifstream in(entry.path());
        std::string line;
        if (!std::getline(in, line) || !std::getline(in, line) || !line.starts_with("O\t")) {
            continue;
        }
        // The recorded path is the text between "O\t" and the next tab; with no second tab, npos
        // minus 2 takes the rest of the line.
        const std::string recorded = line.substr(2, line.find('\t', 2) - 2);
        // A folder of "/tmp/t1" matches "/tmp/t1" and "/tmp/t1/out", but not "/tmp/t10".
        if (recorded != folder && !recorded.starts_with(folder + "/")) continue;
        std::error_code gone;
        // Only journals whose folder is gone are removed, and errors from exists or remove are
        // ignored.
        if (!std::filesystem::exists(recorded, gone)) std::filesystem::remove(entry.path(), gone);
    }
}

}  // namespace test_support
