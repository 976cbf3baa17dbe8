/*
 * Reach checks, by text, that a recorded path lies below its source folder, splits the rest into
 * plain names, and walks down to the path's parent folder one name at a time. The source folder is
 * opened once per distinct text and kept in held_, with error_ holding a failed open's reason.
 * Each call works on a reopened copy. The last name is handed back unopened.
 */
#include "scan/recorded_trees.h"

#include <vector>

#include "platform/path.h"
#include "scan/entry_place.h"

RecordedTrees::Result RecordedTrees::Reach(const AnsiString& tree, const AnsiString& path,
                                           bool create, OwnedFolder* folder, AnsiString* name,
                                           AnsiString* why) {
    if (tree.empty()) {
        *why = path + ": the journal names no source folder for it";
        return Result::kRefused;
    }
    const AnsiString base = WithSeparator(tree);
    // A path equal to the base, or one that merely shares its first characters, is refused: with
    // base "/data/", both "/data/" and "/datax/f" fail.
    if (path.size() <= base.size() || path.compare(0, base.size(), base) != 0) {
        *why = path + ": lies outside its recorded source folder " + base;
        return Result::kRefused;
    }
    std::vector<AnsiString> parts;
    // Splitting starts just past the base: "/data/a/b.rpt" gives the parts "a" and "b.rpt".
    for (std::size_t at = base.size();;) {
        const std::size_t end = path.find_first_of(kPathSeparators, at);
        parts.push_back(path.substr(at, end == AnsiString::npos ? end : end - at));
        if (!IsPlainName(parts.back())) {
            *why = path + ": not a plain path below its recorded source folder";
            return Result::kRefused;
        }
        if (end == AnsiString::npos) break;
        at = end + 1;
    }
    // A failed open is cached too: the same base answers error_ again without a new attempt.
    if (base != text_) {
        text_ = base;
        FolderHandle opened;
        held_.Reset(OpenFolder(base, FolderAccess::kLookUp, &opened, &error_) ? opened : kNoFolder);
    }
    if (!held_.held()) {
        *why = error_;
        return Result::kMissing;
    }
    FolderHandle copy;
    // A copy is used because `at` is reset and then moved out, while held_ must stay open for
    // later calls.
    if (!ReopenFolder(held_.get(), base, FolderAccess::kLookUp, &copy, why))
        return Result::kMissing;
    OwnedFolder at(copy);
    AnsiString reached = base;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        reached += parts[i];
        FolderHandle next;
        OpenSubfolderResult opened =
            OpenSubfolder(at.get(), parts[i].c_str(), reached, FolderAccess::kLookUp, &next, why);
        // Any make answer other than kFailed is followed by a second open, and that open's result
        // decides.
        if (create && opened == OpenSubfolderResult::kFailed &&
            MakeSubfolder(at.get(), parts[i].c_str(), reached, why) !=
                MakeSubfolderResult::kFailed) {
            opened = OpenSubfolder(at.get(), parts[i].c_str(), reached, FolderAccess::kLookUp,
                                   &next, why);
        }
        switch (opened) {
            case OpenSubfolderResult::kOpened:
                at.Reset(next);
                break;
            case OpenSubfolderResult::kLink:
                *why = "opendir(" + reached +
                       "): a symbolic link inside the source folder, which is never followed";
                return Result::kRefused;
            case OpenSubfolderResult::kNotAFolder:
                *why = "opendir(" + reached + "): not a folder";
                return Result::kRefused;
            case OpenSubfolderResult::kOutOfHandles:
            case OpenSubfolderResult::kFailed:
                return Result::kMissing;
        }
        reached += kPathSeparator;
    }
    *folder = std::move(at);
    *name = parts.back();
    return Result::kHeld;
}
