#include "fsutil/find_files.h"

#include <vector>

#include "platform/file_services.h"
#include "platform/path.h"

namespace {

char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// What an entry name must contain: the mask's extension from its last full
// stop (or the whole mask), upper-cased; "*" matches every name.
AnsiString MatchKey(const AnsiString& mask) {
    const auto dot = mask.rfind('.');
    AnsiString key = AnsiUpperCase(dot == AnsiString::npos ? mask : mask.substr(dot));
    if (key == ".*") key = "*";
    return key;
}

// Same answer as searching the upper-cased name for the key, without building
// the upper-cased copy.
bool NameMatchesKey(const AnsiString& name, const AnsiString& key) {
    if (key == "*") return true;
    if (key.size() > name.size()) return false;
    const std::size_t last = name.size() - key.size();
    for (std::size_t i = 0; i <= last; ++i) {
        std::size_t j = 0;
        while (j < key.size() && UpperAscii(name[i + j]) == key[j]) ++j;
        if (j == key.size()) return true;
    }
    return false;
}

// Wildcard match with '*' and '?', ignoring ASCII letter case, as the platform
// enumeration of a mask does. "*.*" matches every name, with or without a dot.
bool WildcardMatches(const char* mask, const char* name) {
    if (mask[0] == '*' && mask[1] == '.' && mask[2] == '*' && mask[3] == '\0') return true;
    const char* starMask = nullptr;
    const char* starName = nullptr;
    while (*name) {
        if (*mask == '*') {
            starMask = ++mask;
            starName = name;
        } else if (*mask == '?' || (*mask && UpperAscii(*mask) == UpperAscii(*name))) {
            ++mask;
            ++name;
        } else if (starMask) {
            mask = starMask;
            name = ++starName;
        } else {
            return false;
        }
    }
    while (*mask == '*') ++mask;
    return *mask == '\0';
}

struct Search {
    TStringList* list;
    const AnsiString& mask;
    const AnsiString key;
    std::vector<AnsiString>* unlisted;  // may be null
};

// One level of the search. Answers 1 unless this level or a level below it
// failed; entries appended before a failure stay.
int SearchFolder(const Search& search, const AnsiString& folder, bool recurse, bool foldersOnly) {
    try {
        AnsiString base = folder;
        if (!IsPathSeparator(base.back())) base += kPathSeparator;
        std::vector<FolderEntry> entries;
        // A folder that is missing or cannot be read simply holds no matches;
        // the scan wants to know which.
        AnsiString error;
        if (!ListFolder(base, &entries, search.unlisted ? &error : nullptr) && search.unlisted) {
            search.unlisted->push_back(error);
        }
        int result = 1;
        for (const FolderEntry& entry : entries) {
            const AnsiString& name = entry.name;
            if (!recurse && !WildcardMatches(search.mask.c_str(), name.c_str())) continue;
            if (entry.isFolder || entry.isLinkToFolder) {
                if (name[0] == '.') continue;
                if (foldersOnly && NameMatchesKey(name, search.key)) {
                    search.list->Add(AnsiUpperCase(name));
                }
                // Never follow a link: it could loop or leave the tree.
                if (recurse && entry.isFolder) {
                    result &= SearchFolder(search, base + name + kPathSeparator, true, false);
                }
            } else if (!foldersOnly && NameMatchesKey(name, search.key)) {
                search.list->Add(base + name);
            }
        }
        return result;
    } catch (...) {
        return 0;
    }
}

}  // namespace

int FindFiles(TStringList* list, const AnsiString& folder, const AnsiString& mask, int recurse,
              int foldersOnly) {
    if (!list || folder.empty()) return 0;
    try {
        const Search search{list, mask, MatchKey(mask), nullptr};
        return SearchFolder(search, folder, recurse != 0, foldersOnly != 0);
    } catch (...) {
        return 0;
    }
}

int FindReportCandidates(TStringList* list, const AnsiString& folder,
                         std::vector<AnsiString>* unlisted) {
    if (!list || folder.empty()) return 0;
    try {
        const AnsiString mask = "*.rpt";
        const Search search{list, mask, MatchKey(mask), unlisted};
        return SearchFolder(search, folder, true, false);
    } catch (...) {
        return 0;
    }
}
