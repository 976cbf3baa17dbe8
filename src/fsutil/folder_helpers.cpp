#include "fsutil/folder_helpers.h"

#include "platform/file_services.h"
#include "platform/system_version.h"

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
    if (path.empty() || path[0] != kPathSeparator) return 0;
    if (IsEnterableFolder(path)) return 1;
    // Every missing folder along the path, from the root down.
    return CreateFolderPathStepwise(path);
}

int IsLegacyWindows() {
    return IsLegacyWindowsFamily() ? 1 : 0;
}

int CreateFolderPathStepwise(const AnsiString& path) {
    // Too long to create: a failure, never reported as success.
    if (path.empty() || !FitsPathLimit(path)) return 0;
    AnsiString built;
    if (path[0] == kPathSeparator) built += kPathSeparator;  // an absolute path stays absolute
    std::size_t start = 0;
    while (start < path.size()) {
        if (path[start] == kPathSeparator) {
            ++start;
            continue;
        }
        std::size_t end = path.find(kPathSeparator, start);
        if (end == AnsiString::npos) end = path.size();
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
