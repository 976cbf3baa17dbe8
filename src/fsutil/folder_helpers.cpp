#include "fsutil/folder_helpers.h"

#include "platform/file_services.h"
#include "platform/path.h"

namespace {

// Creates every missing folder of `path` after its first `rootLength`
// characters, which are taken as they stand. Runs of separators count as
// one. 1 on success, 0 when the root is not there or on the first folder
// that cannot be made.
int CreateEachFolder(const AnsiString& path, std::size_t rootLength) {
    AnsiString built = path.substr(0, rootLength);
    // A drive or share that is not there cannot be made.
    if (!built.empty() && !IsEnterableFolder(built)) return 0;
    std::size_t start = rootLength;
    while (start < path.size()) {
        if (IsPathSeparator(path[start])) {
            ++start;
            continue;
        }
        std::size_t end = start;
        while (end < path.size() && !IsPathSeparator(path[end])) ++end;
        built.append(path, start, end - start);
        if (!IsEnterableFolder(built)) {
            // A folder that another program made a moment ago counts as made.
            const MakeFolderResult made = MakeFolder(built, nullptr);
            if (made == MakeFolderResult::kFailed) return 0;
            if (made == MakeFolderResult::kAlreadyThere && !IsEnterableFolder(built)) return 0;
        }
        built += kPathSeparator;
        start = end;
    }
    return 1;
}

}  // namespace

int FileIsPresent(const AnsiString& path, int createIfMissing) {
    return FileCanBeOpened(path, createIfMissing != 0, nullptr) ? 1 : 0;
}

int FolderIsPresent(const AnsiString& path) {
    return IsEnterableFolder(path) ? 1 : 0;
}

int CreateFolderPath(const AnsiString& path) {
    if (!FitsPathLimit(path)) return 0;
    if (IsLegacyWindows()) return CreateFolderPathStepwise(path);
    // The whole-path creation takes full paths only; a relative or empty text
    // is refused rather than resolved against the current directory.
    const std::size_t root = PathRootLength(path);
    if (root == 0) return 0;
    if (IsEnterableFolder(path)) return 1;
    // Every missing folder along the path, from the root down.
    return CreateEachFolder(path, root);
}

int CreateFolderPathStepwise(const AnsiString& path) {
    // Too long to create: a failure, never reported as success.
    if (path.empty() || !FitsPathLimit(path)) return 0;
    // A leading separator keeps the path absolute; anything else, a drive
    // letter included, is the first folder to enter or make.
    return CreateEachFolder(path, IsPathSeparator(path[0]) ? 1 : 0);
}
