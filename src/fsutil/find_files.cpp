#include "fsutil/find_files.h"

#include <vector>

#include "fsutil/tree_walk.h"
#include "platform/file_services.h"
#include "platform/path.h"

namespace {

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
};

// Appends the matching files of the whole tree below `base` (ending in a
// separator) in depth-first order.
void AddTree(const Search& search, const AnsiString& base) {
    FolderHandle root;
    // A folder that is missing or cannot be read simply holds no matches.
    if (!OpenFolder(base, FolderAccess::kList, &root, nullptr)) return;
    TreeWalk walk;
    TreeWalk::Options options;
    options.key = search.key;
    walk.Run(OwnedFolder(root), base, options);
    walk.ForEach([&](const TreeWalk::File& file) { search.list->Add(walk.PathOf(file)); });
}

// The search below `folder`. Answers 1 unless it failed; entries appended
// before a failure stay.
int SearchFolder(const Search& search, const AnsiString& folder, bool recurse, bool foldersOnly) {
    try {
        const AnsiString base = WithSeparator(folder);
        if (recurse && !foldersOnly) {
            AddTree(search, base);
            return 1;
        }
        std::vector<FolderEntry> entries;
        ListFolder(base, &entries, nullptr);
        for (const FolderEntry& entry : entries) {
            const AnsiString& name = entry.name;
            if (!recurse && !WildcardMatches(search.mask.c_str(), name.c_str())) continue;
            if (entry.isFolder || entry.isLinkToFolder) {
                if (name[0] == '.') continue;
                if (foldersOnly && NameHoldsKey(name, search.key)) {
                    search.list->Add(AnsiUpperCase(name));
                }
                // Never follow a link: it could loop or leave the tree.
                if (recurse && entry.isFolder) AddTree(search, base + name + kPathSeparator);
            } else if (!foldersOnly && NameHoldsKey(name, search.key)) {
                search.list->Add(base + name);
            }
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

}  // namespace

int FindFiles(TStringList* list, const AnsiString& folder, const AnsiString& mask, int recurse,
              int foldersOnly) {
    if (!list || folder.empty()) return 0;
    try {
        const Search search{list, mask, MatchKeyOf(mask)};
        return SearchFolder(search, folder, recurse != 0, foldersOnly != 0);
    } catch (...) {
        return 0;
    }
}
