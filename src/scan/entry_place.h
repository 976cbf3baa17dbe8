// The path texts and folders that the moves, their journal and the undo share:
// a folder that entries are made in, and the parts of a recorded path.
#pragma once

#include "platform/ansi_string.h"
#include "platform/file_services.h"
#include "platform/path.h"

// One name: not empty, not "." or "..", no separator in it.
inline bool IsPlainName(const AnsiString& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(kPathSeparators) == AnsiString::npos;
}

inline AnsiString FileNameOf(const AnsiString& path) {
    const int pos = LastDelimiter(kPathSeparators, path);
    return path.substr(static_cast<std::size_t>(pos));
}

inline AnsiString FolderOfPath(const AnsiString& path) {
    const int pos = LastDelimiter(kPathSeparators, path);
    return path.substr(0, static_cast<std::size_t>(pos));
}

// A folder that entries are made in: held, or named by its text (kByPath).
struct Place {
    FolderHandle handle;
    AnsiString text;  // with one separator at its end

    EntryAt Entry(const AnsiString& fileName) const {
        return {handle, handle == kByPath ? text + fileName : fileName, text + fileName};
    }
    bool Sync(AnsiString* error) const {
        return handle == kByPath ? SyncFolder(text, error) : SyncFolder(handle, text, error);
    }
};

// The same file, not written to since `before` was taken.
inline bool SameVersion(const FileStamp& now, const FileStamp& before) {
    return SameFile(now, before) && now.size == before.size && now.mtimeNs == before.mtimeNs &&
           now.ctimeNs == before.ctimeNs;
}
