#include "fsutil/folder_helpers.h"

#include "platform/file_services.h"
#include "platform/path.h"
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

// Creates every missing folder of `path` after its first `rootLength`
// characters, which are taken as they stand. Runs of separators count as
// one. 1 on success; 0 when the root is not there or on the first folder
// that cannot be made.
int Stepwise(const AnsiString& path, std::size_t rootLength, AnsiString* reason) {
    // Too long to create: a failure, never reported as success.
    if (path.empty()) return Refuse(reason, path, "the folder text is empty");
    if (!FitsPathLimit(path)) return Refuse(reason, path, "the path is too long");
    AnsiString built = path.substr(0, rootLength);
    // A drive or share that is not there cannot be made.
    if (!built.empty() && !IsEnterableFolder(built)) {
        return Refuse(reason, built, "the drive or share is not there");
    }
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

// Where the stepwise creation starts: a leading separator keeps the path
// absolute; anything else, a drive letter included, is the first folder to
// enter or make.
std::size_t StepwiseRoot(const AnsiString& path) {
    return !path.empty() && IsPathSeparator(path[0]) ? 1 : 0;
}

}  // namespace

int CreateFolderPath(const AnsiString& path) {
    return CreateFolderPath(path, nullptr);
}

int CreateFolderPath(const AnsiString& path, AnsiString* reason) {
    if (!FitsPathLimit(path)) return Refuse(reason, path, "the path is too long");
    if (IsLegacyWindows()) return Stepwise(path, StepwiseRoot(path), reason);
    // The whole-path creation takes full paths only; a relative or empty text
    // is refused rather than resolved against the current directory.
    if (path.empty()) return Refuse(reason, path, "the folder text is empty");
    const std::size_t root = PathRootLength(path);
    if (root == 0) return Refuse(reason, path, "not a full path");
    if (IsEnterableFolder(path)) return 1;
    // Every missing folder along the path, from the root down.
    return Stepwise(path, root, reason);
}

int CreateFolderPathStepwise(const AnsiString& path) {
    return Stepwise(path, StepwiseRoot(path), nullptr);
}

int IsLegacyWindows() {
    return IsLegacyWindowsFamily() ? 1 : 0;
}
