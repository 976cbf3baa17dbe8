#include "fsutil/folder_reach.h"

#include <vector>

#include "fsutil/folder_helpers.h"
#include "platform/path.h"
#include "platform/system_folders.h"

namespace {

// The end of the shortest leading part of `text` (up to a separator, or the
// whole text) that names the held folder `base`; npos when none does.
std::size_t EndOfBase(FolderHandle base, const AnsiString& text) {
    if (base == kNoFolder || text.empty()) return AnsiString::npos;
    const FileStamp wanted = StampFolder(base);
    for (std::size_t end = 0; end <= text.size(); ++end) {
        if (end < text.size() && !IsPathSeparator(text[end])) continue;
        // With its separator, so that a root ("/", "C:\") stays itself.
        const AnsiString part = text.substr(0, end < text.size() ? end + 1 : end);
        FolderHandle folder;
        if (part.empty() || !OpenFolder(part, FolderAccess::kLookUp, &folder, nullptr)) continue;
        const OwnedFolder owned(folder);
        if (SameFile(StampFolder(folder), wanted)) return end;
    }
    return AnsiString::npos;
}

ReachResult Refuse(AnsiString* error, const AnsiString& path, const char* why) {
    if (error) *error = "opendir(" + path + "): " + why;
    return ReachResult::kRefused;
}

// The part of `text` from `from` on, taken name by name from `base`.
ReachResult ReachBelow(FolderHandle base, const AnsiString& text, std::size_t from, bool create,
                       OwnedFolder* folder, AnsiString* error) {
    std::vector<OwnedFolder> steps;
    const auto top = [&] { return steps.empty() ? base : steps.back().get(); };
    for (std::size_t at = from; at < text.size();) {
        if (IsPathSeparator(text[at])) {
            ++at;
            continue;
        }
        std::size_t end = text.find_first_of(kPathSeparators, at);
        if (end == AnsiString::npos) end = text.size();
        const AnsiString name = text.substr(at, end - at);
        const AnsiString path = text.substr(0, end);
        at = end;
        if (name == ".") continue;
        if (name == "..") {
            if (steps.empty()) return Refuse(error, path, "climbs out of the source folder");
            steps.pop_back();
            continue;
        }
        FolderHandle next;
        OpenSubfolderResult opened =
            OpenSubfolder(top(), name.c_str(), path, FolderAccess::kLookUp, &next, error);
        if (create && (opened == OpenSubfolderResult::kFailed ||
                       opened == OpenSubfolderResult::kNotAFolder)) {
            const MakeSubfolderResult made = MakeSubfolder(top(), name.c_str(), path, error);
            // A file in the way: the error says the name is taken.
            if (made == MakeSubfolderResult::kFailed ||
                (made == MakeSubfolderResult::kAlreadyThere &&
                 opened == OpenSubfolderResult::kNotAFolder)) {
                return ReachResult::kMissing;
            }
            opened = OpenSubfolder(top(), name.c_str(), path, FolderAccess::kLookUp, &next, error);
        }
        switch (opened) {
            case OpenSubfolderResult::kOpened:
                steps.emplace_back(next);
                break;
            case OpenSubfolderResult::kLink:
                return Refuse(error, path,
                              "a symbolic link inside the source folder, which is never followed");
            case OpenSubfolderResult::kNotAFolder:
            case OpenSubfolderResult::kOutOfHandles:
            case OpenSubfolderResult::kFailed:
                return ReachResult::kMissing;
        }
    }
    if (!steps.empty()) {
        *folder = std::move(steps.back());
        return ReachResult::kHeld;
    }
    FolderHandle copy;
    if (!ReopenFolder(base, text, FolderAccess::kLookUp, &copy, error)) {
        return ReachResult::kMissing;
    }
    folder->Reset(copy);
    return ReachResult::kHeld;
}

// True when the held folder `folder` is `base` or lies somewhere below it.
bool LiesWithin(FolderHandle folder, FolderHandle base) {
    const FileStamp wanted = StampFolder(base);
    FolderHandle start;
    if (!ReopenFolder(folder, "", FolderAccess::kLookUp, &start, nullptr)) return false;
    OwnedFolder at(start);
    for (int depth = 0; depth < 4096; ++depth) {
        if (SameFile(StampFolder(at.get()), wanted)) return true;
        FolderHandle parent;
        if (!OpenParentFolder(at.get(), &parent)) return false;
        at.Reset(parent);
    }
    return false;
}

}  // namespace

ReachResult ReachFolder(FolderHandle base, const AnsiString& text, bool create, OwnedFolder* folder,
                        AnsiString* error) {
    const std::size_t end = EndOfBase(base, text);
    if (end != AnsiString::npos) return ReachBelow(base, text, end, create, folder, error);
    // The creation takes full paths only; a text that leans on the current
    // drive names its folder as surely as a full one, and is made full for it.
    const AnsiString whole = LeansOnCurrentDrive(text) ? FullPathText(text) : text;
    if (!FolderIsPresent(text) && (!create || !CreateFolderPath(whole, error))) {
        return ReachResult::kMissing;
    }
    FolderHandle opened;
    if (!OpenFolder(text, FolderAccess::kLookUp, &opened, error)) return ReachResult::kMissing;
    folder->Reset(opened);
    if (base != kNoFolder && LiesWithin(opened, base)) {
        folder->Reset(kNoFolder);
        return Refuse(error, text,
                      "lies inside the source folder, but its text does not lead there through "
                      "the source folder");
    }
    return ReachResult::kHeld;
}
