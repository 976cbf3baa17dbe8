/*
 * Implements the held-folder calls on Windows with file handles opened for backup semantics, so
 * folders can be opened at all. Subfolders are opened relative to the parent's handle with
 * FILE_FLAG_OPEN_REPARSE_POINT, so a link or junction is opened as itself and then recognised by
 * its attributes and tag. Listing pages through GetFileInformationByHandleEx into a thread-local
 * buffer and turns each UTF-16 name into UTF-8 for the sink. The parent of a folder is found
 * through its final path, as no call opens ".." of a handle.
 */
#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/folder_handle.h"
#include "platform/os_error.h"
#include "platform/path.h"
#include "platform/utf16.h"
#include "platform/win32_io.h"

// kNoFolder (-1) is INVALID_HANDLE_VALUE, kByPath (0) a null handle.

namespace {

// Full sharing lets other programs read, write, rename and delete entries while the folder is
// held.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool SetError(AnsiString* error, const char* op, const AnsiString& path, DWORD code) {
    if (error) *error = OsErrorText(op, path, static_cast<int>(code));
    return false;
}

HANDLE AsHandle(FolderHandle folder) {
    return reinterpret_cast<HANDLE>(folder);
}

FolderHandle AsFolder(Handle handle) {
    return reinterpret_cast<FolderHandle>(handle.Release());
}

// Traversal, attributes and SYNCHRONIZE are enough to reach names; listing also needs
// FILE_LIST_DIRECTORY.
DWORD AccessFor(FolderAccess access) {
    const DWORD lookUp = FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
    return access == FolderAccess::kList ? lookUp | FILE_LIST_DIRECTORY : lookUp;
}

bool IsDotOrDotDot(std::wstring_view name) {
    return name == L"." || name == L"..";
}

// The attributes and reparse tag of the open entry.
bool AttributesOf(HANDLE entry, FILE_ATTRIBUTE_TAG_INFO* info) {
    return GetFileInformationByHandleEx(entry, FileAttributeTagInfo, info, sizeof *info) != 0;
}

}  // namespace

bool OpenFolder(const AnsiString& path, FolderAccess access, FolderHandle* folder,
                AnsiString* error) {
    *folder = kNoFolder;
    std::wstring wide;
    // Reported when FitsPathLimit refuses the path; WidePath may replace it with its own code.
    DWORD code = ERROR_FILENAME_EXCED_RANGE;
    if (!FitsPathLimit(path) || !WidePath(path, &wide, &code)) {
        return SetError(error, "CreateFile", path, code);
    }
    Handle handle(CreateFileW(wide.c_str(), AccessFor(access), kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.valid()) return SetError(error, "CreateFile", path, GetLastError());
    FILE_ATTRIBUTE_TAG_INFO info;
    if (!AttributesOf(handle.get(), &info)) {
        return SetError(error, "GetFileInformationByHandleEx", path, GetLastError());
    }
    // CreateFileW with backup semantics opens files as well, so the attributes decide whether this
    // is a folder.
    if ((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return SetError(error, "CreateFile", path, ERROR_DIRECTORY);
    }
    *folder = AsFolder(std::move(handle));
    return true;
}

OpenSubfolderResult OpenSubfolder(FolderHandle parent, const char* name, const AnsiString& path,
                                  FolderAccess access, FolderHandle* folder, AnsiString* error) {
    *folder = kNoFolder;
    const std::wstring wide = Utf8ToWide(name);
    // One name, looked up in the held folder itself: the native open takes
    // the name in that folder, and without following a reparse point there.
    if (wide.empty() || wide.find_first_of(L"\\/") != std::wstring::npos || IsDotOrDotDot(wide)) {
        SetError(error, "CreateFile", path, ERROR_INVALID_NAME);
        return OpenSubfolderResult::kFailed;
    }
    DWORD code = 0;
    Handle handle =
        OpenRelative(AsHandle(parent), wide, AccessFor(access), kShareAll, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, &code);
    if (!handle.valid()) {
        SetError(error, "CreateFile", path, code);
        // Only ERROR_TOO_MANY_OPEN_FILES counts as running out; every other code is a plain
        // failure.
        return code == ERROR_TOO_MANY_OPEN_FILES ? OpenSubfolderResult::kOutOfHandles
                                                 : OpenSubfolderResult::kFailed;
    }
    FILE_ATTRIBUTE_TAG_INFO info;
    if (!AttributesOf(handle.get(), &info)) {
        SetError(error, "GetFileInformationByHandleEx", path, GetLastError());
        return OpenSubfolderResult::kFailed;
    }
    // A junction also carries the folder attribute, so the link test has to come before the folder
    // test.
    if (IsLinkReparse(info.FileAttributes, info.ReparseTag)) {
        SetError(error, "CreateFile", path, ERROR_CANT_ACCESS_FILE);
        return OpenSubfolderResult::kLink;
    }
    if ((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        SetError(error, "CreateFile", path, ERROR_DIRECTORY);
        return OpenSubfolderResult::kNotAFolder;
    }
    *folder = AsFolder(std::move(handle));
    return OpenSubfolderResult::kOpened;
}

bool ReopenFolder(FolderHandle folder, const AnsiString& path, FolderAccess access,
                  FolderHandle* copy, AnsiString* error) {
    *copy = kNoFolder;
    DWORD code = 0;
    // The empty name opens the held folder itself, with the access asked for and without following
    // a reparse point.
    Handle handle = OpenRelative(AsHandle(folder), L"", AccessFor(access), kShareAll, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, &code);
    if (!handle.valid()) return SetError(error, "CreateFile", path, code);
    *copy = AsFolder(std::move(handle));
    return true;
}

bool OpenParentFolder(FolderHandle folder, FolderHandle* parent) {
    *parent = kNoFolder;
    // No native call opens ".." of a handle: the parent is taken from the
    // path the system holds for the folder, and only ever compared by stamp.
    std::wstring full = FinalPathOf(AsHandle(folder));
    while (!full.empty() && full.back() == L'\\') full.pop_back();
    const std::size_t last = full.rfind(L'\\');
    // A separator at index 3 or earlier leaves no parent to take; in \\?\C: it sits at index 3.
    if (full.empty() || last == std::wstring::npos || last < 4) return false;
    full.resize(last);
    // For \\?\C:\a the cut gives \\?\C:, and the separator is put back so the root of C: is
    // opened.
    if (full.back() == L':') full += L'\\';  // a drive's root keeps its separator
    Handle handle(CreateFileW(full.c_str(), AccessFor(FolderAccess::kLookUp), kShareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.valid()) return false;
    // Where the derived path leads back to the same folder, no parent is reported.
    if (SameFile(StampOf(handle.get()), StampFolder(folder))) return false;
    *parent = AsFolder(std::move(handle));
    return true;
}

MakeSubfolderResult MakeSubfolder(FolderHandle parent, const char* name, const AnsiString& path,
                                  AnsiString* error) {
    const std::wstring wide = Utf8ToWide(name);
    if (wide.empty() || wide.find_first_of(L"\\/") != std::wstring::npos || IsDotOrDotDot(wide)) {
        SetError(error, "CreateDirectory", path, ERROR_INVALID_NAME);
        return MakeSubfolderResult::kFailed;
    }
    DWORD code = 0;
    const Handle made =
        OpenRelative(AsHandle(parent), wide, FILE_LIST_DIRECTORY, kShareAll, CREATE_NEW,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_ATTRIBUTE_DIRECTORY, &code);
    if (made.valid()) return MakeSubfolderResult::kCreated;
    SetError(error, "CreateDirectory", path, code);
    // Either code means the name is taken; CREATE_NEW never opens an existing entry.
    return code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS
               ? MakeSubfolderResult::kAlreadyThere
               : MakeSubfolderResult::kFailed;
}

void CloseFolder(FolderHandle folder) {
    // Neither INVALID_HANDLE_VALUE nor the null handle is passed to CloseHandle.
    if (folder != kNoFolder && folder != kByPath) CloseHandle(AsHandle(folder));
}

FileStamp StampFolder(FolderHandle folder) {
    return StampOf(AsHandle(folder));
}

bool ReadFolderEntries(FolderHandle folder, const AnsiString& path, FolderEntrySink& sink,
                       AnsiString* error) {
    // The listing of the handle itself, from its start.
    alignas(8) static thread_local char buffer[64 * 1024];
    // The restart class reads from the start of the listing whatever was read before; later calls
    // continue from where the previous one stopped.
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    std::string name;
    for (;;) {
        if (!GetFileInformationByHandleEx(AsHandle(folder), kind, buffer, sizeof buffer)) {
            const DWORD code = GetLastError();
            // Both codes end the listing with success.
            if (code == ERROR_NO_MORE_FILES || code == ERROR_FILE_NOT_FOUND) return true;
            return SetError(error, "GetFileInformationByHandleEx", path, code);
        }
        kind = FileIdBothDirectoryInfo;
        for (std::size_t at = 0;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + at);
            // FileNameLength counts bytes and the name is not NUL-terminated, so the view is built
            // from the length.
            const std::wstring_view wide(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (!IsDotOrDotDot(wide)) {
                // For a reparse point the system puts its tag where the
                // extended attributes' size would be.
                const DWORD attributes = entry->FileAttributes;
                EntryKind entryKind = EntryKind::kOther;
                // Only folder entries are sorted further; a reparse point without the folder
                // attribute stays kOther.
                if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
                    entryKind = IsLinkReparse(attributes, entry->EaSize) ? EntryKind::kLinkToFolder
                                                                         : EntryKind::kFolder;
                }
                // One string is reused for every entry; the sink gets its bytes only for the
                // length of the call.
                name = WideToUtf8(wide);
                sink.Entry(name.data(), name.size(), entryKind);
            }
            // A zero offset marks the last entry in this buffer; the next call fetches more.
            if (entry->NextEntryOffset == 0) break;
            at += entry->NextEntryOffset;
        }
    }
}

// A fixed budget, whatever the process has open.
std::size_t FolderHandleBudget() {
    // Windows gives a process millions of handles; this keeps the kernel
    // memory of a very wide tree's walk modest.
    return 8192;
}
