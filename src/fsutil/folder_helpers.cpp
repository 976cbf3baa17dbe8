#include "fsutil/folder_helpers.h"

#include "platform/file_services.h"
#include "platform/system_version.h"

int FileIsPresent(const AnsiString& path, int createIfMissing) {
    return FileCanBeOpened(path, createIfMissing != 0, nullptr) ? 1 : 0;
}

int FolderIsPresent(const AnsiString& path) {
    return IsEnterableFolder(path) ? 1 : 0;
}

namespace {

int Refuse(AnsiString* reason, const AnsiString& path, const char* why) {
    if (reason) *reason = "mkdir(" + path + "): " + why;
    return 0;
}

int Stepwise(const AnsiString& path, AnsiString* reason) {
    // Too long to create: a failure, never reported as success.
    if (path.empty()) return Refuse(reason, path, "the folder text is empty");
    if (!FitsPathLimit(path)) return Refuse(reason, path, "the path is too long");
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
            const MakeFolderResult made = MakeFolder(built, reason);
            if (made == MakeFolderResult::kFailed) return 0;
            if (made == MakeFolderResult::kAlreadyThere && !IsEnterableFolder(built)) {
                return Refuse(reason, built, "the folder cannot be entered");
            }
        }
        built += kPathSeparator;
        start = end;
    }
    return 1;
}

}  // namespace

int CreateFolderPath(const AnsiString& path) {
    return CreateFolderPath(path, nullptr);
}

int CreateFolderPath(const AnsiString& path, AnsiString* reason) {
    if (!FitsPathLimit(path)) return Refuse(reason, path, "the path is too long");
    if (IsLegacyWindows()) return Stepwise(path, reason);
    // The whole-path creation takes full paths only; a relative or empty text
    // is refused rather than resolved against the current directory.
    if (path.empty()) return Refuse(reason, path, "the folder text is empty");
    if (!IsFullPath(path)) return Refuse(reason, path, "not a full path");
    if (IsEnterableFolder(path)) return 1;
    // Every missing folder along the path, from the root down.
    return Stepwise(path, reason);
}

int CreateFolderPathStepwise(const AnsiString& path) {
    return Stepwise(path, nullptr);
}

int IsLegacyWindows() {
    return IsLegacyWindowsFamily() ? 1 : 0;
}
