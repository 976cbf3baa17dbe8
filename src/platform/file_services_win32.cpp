#include <windows.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <vector>

#include "platform/file_services.h"
#include "platform/os_error.h"
#include "platform/utf16.h"
#include "platform/win32_io.h"

namespace {

std::atomic<std::int64_t> g_copyFaultAfterBytes{-1};

// Attributes a moved file keeps; the others belong to where it lies.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool SetError(AnsiString* error, const char* op, const AnsiString& path, DWORD code) {
    if (error) *error = OsErrorText(op, path, static_cast<int>(code));
    return false;
}

// The wide form of `path` once it has passed the platform's path limit.
bool CheckedWidePath(const AnsiString& path, std::wstring* wide, DWORD* code) {
    if (!FitsPathLimit(path)) {
        *code = ERROR_FILENAME_EXCED_RANGE;
        return false;
    }
    return WidePath(path, wide, code);
}

// A name that is taken: by a file, or by one whose name differs only in
// letter case, which Windows counts as the same name.
bool IsNameTaken(DWORD code) {
    return code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
}

// A junction or a symbolic link, as opposed to other reparse points (cloud
// placeholders, deduplicated files) that are ordinary files and folders.
bool IsLink(DWORD attributes, DWORD reparseTag) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && (reparseTag & 0x20000000u) != 0;
}

// CreateFileW on `path`; an invalid handle with `*code` set on failure.
Handle OpenPath(const AnsiString& path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
                DWORD* code) {
    std::wstring wide;
    if (!CheckedWidePath(path, &wide, code)) return Handle();
    Handle handle(CreateFileW(wide.c_str(), access, share, nullptr, disposition, flags, nullptr));
    if (!handle.valid()) *code = GetLastError();
    return handle;
}

bool InfoOf(const Handle& handle, BY_HANDLE_FILE_INFORMATION* info) {
    return GetFileInformationByHandle(handle.get(), info) != 0;
}

// Sets the times and attributes of the open file; 0 or the error.
DWORD SetTimesAndAttributes(const Handle& handle, const BY_HANDLE_FILE_INFORMATION& from,
                            DWORD attributes) {
    const auto ticks = [](const FILETIME& t) {
        LARGE_INTEGER value;
        value.LowPart = t.dwLowDateTime;
        value.HighPart = static_cast<LONG>(t.dwHighDateTime);
        return value;
    };
    FILE_BASIC_INFO basic{};
    basic.CreationTime = ticks(from.ftCreationTime);
    basic.LastAccessTime = ticks(from.ftLastAccessTime);
    basic.LastWriteTime = ticks(from.ftLastWriteTime);
    basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    if (SetFileInformationByHandle(handle.get(), FileBasicInfo, &basic, sizeof basic)) return 0;
    return GetLastError();
}

// Changes only the attributes of the open file (times stay); 0 or the error.
DWORD SetAttributes(const Handle& handle, DWORD attributes) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    if (SetFileInformationByHandle(handle.get(), FileBasicInfo, &basic, sizeof basic)) return 0;
    return GetLastError();
}

// Marks the open file for deletion when its last handle closes; 0 or the
// error. The handle must have been opened with DELETE access.
DWORD DeleteOnClose(const Handle& handle) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (SetFileInformationByHandle(handle.get(), FileDispositionInfo, &disposition,
                                   sizeof disposition)) {
        return 0;
    }
    return GetLastError();
}

// Deletes `path`, read-only or not. For clearing away a copy of ours.
void RemoveCopy(const AnsiString& path) {
    std::wstring wide;
    DWORD code;
    if (!WidePath(path, &wide, &code)) return;
    if (DeleteFileW(wide.c_str())) return;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
        DeleteFileW(wide.c_str());
    }
}

// Writes all of `data`, honouring the test seam: past the set byte count
// the write fails as a failing disk would. 0 or the error.
DWORD WriteCopied(const Handle& out, const char* data, DWORD size, std::int64_t* written) {
    const std::int64_t faultAt = g_copyFaultAfterBytes.load();
    DWORD allowed = size;
    if (faultAt >= 0 && *written + size > faultAt) {
        allowed = faultAt > *written ? static_cast<DWORD>(faultAt - *written) : 0;
    }
    for (DWORD left = allowed; left > 0;) {
        DWORD done = 0;
        if (!WriteFile(out.get(), data, left, &done, nullptr)) return GetLastError();
        data += done;
        left -= done;
    }
    *written += allowed;
    return allowed < size ? ERROR_IO_DEVICE : 0;
}

// Copies the rest of `in` to `out`. 0, or the error with `*failedOp` and
// `*readFailed` telling which side failed.
DWORD CopyContents(const Handle& in, const Handle& out, const char** failedOp, bool* readFailed) {
    static constexpr DWORD kChunk = 1 << 16;
    std::vector<char> buffer(kChunk);
    std::int64_t written = 0;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(in.get(), buffer.data(), kChunk, &got, nullptr)) {
            *failedOp = "ReadFile";
            *readFailed = true;
            return GetLastError();
        }
        if (got == 0) return 0;
        if (const DWORD code = WriteCopied(out, buffer.data(), got, &written)) {
            *failedOp = "WriteFile";
            *readFailed = false;
            return code;
        }
    }
}

AnsiString TemporaryName(const AnsiString& folder) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    // The name must not contain the scan's search key, so that a copy left by
    // a crash is never listed as a report candidate.
    AnsiString name = folder;
    if (!IsPathSeparator(name.back())) name += kPathSeparator;
    return name + ".partial-move-" + suffix;
}

// Copies the open file `source` (described by `info`) to a new temporary
// name in `folder`: content, times and kept attributes, flushed to disk.
// Answers the temporary path, or empty with `*error` set; nothing is left
// behind on failure.
AnsiString CopyToTemporary(const Handle& source, const AnsiString& from,
                           const BY_HANDLE_FILE_INFORMATION& info, const AnsiString& folder,
                           AnsiString* error) {
    for (int tries = 0; tries < 100; ++tries) {
        const AnsiString tmp = TemporaryName(folder);
        DWORD code = 0;
        Handle out = OpenPath(tmp, GENERIC_WRITE | DELETE, 0, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, &code);
        if (!out.valid()) {
            if (IsNameTaken(code)) continue;
            SetError(error, "CreateFile", tmp, code);
            return {};
        }
        const auto fail = [&](const char* op, const AnsiString& path, DWORD failure) {
            DeleteOnClose(out);
            out.Close();
            SetError(error, op, path, failure);
            return AnsiString();
        };
        const char* op = "";
        bool readFailed = false;
        if (const DWORD failure = CopyContents(source, out, &op, &readFailed)) {
            return fail(op, readFailed ? from : tmp, failure);
        }
        if (const DWORD failure =
                SetTimesAndAttributes(out, info, info.dwFileAttributes & kKeptAttributes)) {
            return fail("SetFileInformationByHandle", tmp, failure);
        }
        if (!FlushFileBuffers(out.get())) return fail("FlushFileBuffers", tmp, GetLastError());
        if (const DWORD failure = out.Close()) {
            RemoveCopy(tmp);
            SetError(error, "CloseHandle", tmp, failure);
            return {};
        }
        return tmp;
    }
    SetError(error, "CreateFile", folder, ERROR_FILE_EXISTS);
    return {};
}

// Gives `tmp` the first free name from `nameFor`, starting at `attempt`,
// without ever replacing a file, and waits until the rename is on disk.
// On failure the copy is removed.
bool ClaimName(const AnsiString& tmp, const DestinationNamer& nameFor, int attempt,
               AnsiString* claimed, AnsiString* error) {
    std::wstring wideTmp;
    DWORD code = 0;
    if (!WidePath(tmp, &wideTmp, &code)) {
        RemoveCopy(tmp);
        return SetError(error, "MoveFileEx", tmp, code);
    }
    for (;; ++attempt) {
        const AnsiString candidate = nameFor(attempt);
        if (candidate.empty()) break;
        std::wstring wideTo;
        if (!CheckedWidePath(candidate, &wideTo, &code)) {
            RemoveCopy(tmp);
            return SetError(error, "MoveFileEx", candidate, code);
        }
        if (MoveFileExW(wideTmp.c_str(), wideTo.c_str(), MOVEFILE_WRITE_THROUGH)) {
            *claimed = candidate;
            return true;
        }
        code = GetLastError();
        if (IsNameTaken(code)) continue;
        RemoveCopy(tmp);
        return SetError(error, "MoveFileEx", candidate, code);
    }
    RemoveCopy(tmp);
    return SetError(error, "MoveFileEx", nameFor(1), ERROR_ALREADY_EXISTS);
}

// Deletes the open source of a copy, read-only or not. 0 or the error; on
// failure the file keeps its attributes.
DWORD DeleteSource(const Handle& source, DWORD attributes) {
    const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly) {
        if (const DWORD code = SetAttributes(source, attributes & ~FILE_ATTRIBUTE_READONLY)) {
            return code;
        }
    }
    const DWORD code = DeleteOnClose(source);
    if (code != 0 && readOnly) SetAttributes(source, attributes);
    return code;
}

// A move to another volume: the source is held open so that no other
// program can change, rename or delete it meanwhile (a file still being
// written cannot be opened like this and is not moved), copied to a
// temporary name in the destination folder, the copy given its final name,
// and only then the source deleted. A read-only file moves like any other,
// as it does within a volume, and stays read-only.
bool MoveAcrossVolumes(const AnsiString& from, const DestinationNamer& nameFor, int attempt,
                       AnsiString* destination, AnsiString* error) {
    DWORD code = 0;
    const Handle source =
        OpenPath(from, GENERIC_READ | DELETE | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ,
                 OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, &code);
    if (!source.valid()) return SetError(error, "CreateFile", from, code);
    BY_HANDLE_FILE_INFORMATION info;
    if (!InfoOf(source, &info))
        return SetError(error, "GetFileInformationByHandle", from, GetLastError());
    // A link would arrive as the file it leads to; it stays where it is.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return SetError(error, "MoveFileEx", from, ERROR_NOT_SAME_DEVICE);
    }
    const AnsiString tmp = CopyToTemporary(source, from, info, FolderOf(nameFor(attempt)), error);
    if (tmp.empty()) return false;
    AnsiString claimed;
    if (!ClaimName(tmp, nameFor, attempt, &claimed, error)) return false;
    if (const DWORD failure = DeleteSource(source, info.dwFileAttributes)) {
        RemoveCopy(claimed);
        return SetError(error, "DeleteFile", from, failure);
    }
    *destination = claimed;
    return true;
}

}  // namespace

bool ListFolder(const AnsiString& folder, std::vector<FolderEntry>* entries, AnsiString* error) {
    std::wstring pattern;
    DWORD code = 0;
    if (!CheckedWidePath(folder, &pattern, &code)) {
        return SetError(error, "FindFirstFileEx", folder, code);
    }
    if (pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        code = GetLastError();
        // A drive's root holds no "." entry: nothing at all means empty.
        if (code == ERROR_FILE_NOT_FOUND && IsEnterableFolder(folder)) return true;
        return SetError(error, "FindFirstFileEx", folder, code);
    }
    do {
        const wchar_t* name = data.cFileName;
        if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0')))
            continue;
        FolderEntry entry;
        entry.name = WideToUtf8(name);
        const bool isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const bool isLink = IsLink(data.dwFileAttributes, data.dwReserved0);
        entry.isFolder = isFolder && !isLink;
        entry.isLinkToFolder = isFolder && isLink;
        entries->push_back(std::move(entry));
    } while (FindNextFileW(find, &data));
    code = GetLastError();
    FindClose(find);
    if (code != ERROR_NO_MORE_FILES) return SetError(error, "FindNextFile", folder, code);
    return true;
}

bool IsEnterableFolder(const AnsiString& path) {
    if (path.empty() || !FitsPathLimit(path)) return false;
    std::wstring wide;
    DWORD code = 0;
    if (!WidePath(path, &wide, &code)) return false;
    // The current-directory call takes full paths of up to MAX_PATH - 1
    // units; the wide form carries "\\?\" (or "\\?\UNC\" for "\\") in front.
    const std::size_t prefix = wide.rfind(L"\\\\?\\UNC\\", 0) == 0 ? 6 : 4;
    if (wide.size() - prefix > kMaxPathLength) return false;
    // Opened as the current-directory call opens it: for traversal.
    const Handle folder(CreateFileW(wide.c_str(), FILE_TRAVERSE | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder.valid()) return false;
    BY_HANDLE_FILE_INFORMATION info;
    return InfoOf(folder, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool FileCanBeOpened(const AnsiString& path, bool createIfMissing, AnsiString* error) {
    DWORD code = 0;
    const Handle file =
        OpenPath(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                 createIfMissing ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, &code);
    if (!file.valid()) return SetError(error, "CreateFile", path, code);
    return true;
}

long ReadFileHead(const AnsiString& path, char* buffer, std::size_t size) {
    DWORD code = 0;
    const Handle file =
        OpenPath(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, &code);
    if (!file.valid()) return -1;
    // Only a disk file: a device or a pipe named like a report must not
    // hang the scan.
    if (GetFileType(file.get()) != FILE_TYPE_DISK) return -1;
    DWORD got = 0;
    const DWORD want = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
    if (!ReadFile(file.get(), buffer, want, &got, nullptr)) return -1;
    return static_cast<long>(got);
}

MakeFolderResult MakeFolder(const AnsiString& path, AnsiString* error) {
    std::wstring wide;
    DWORD code = 0;
    if (!CheckedWidePath(path, &wide, &code)) {
        SetError(error, "CreateDirectory", path, code);
        return MakeFolderResult::kFailed;
    }
    if (CreateDirectoryW(wide.c_str(), nullptr)) return MakeFolderResult::kCreated;
    code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS) {
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return MakeFolderResult::kAlreadyThere;
        }
    }
    SetError(error, "CreateDirectory", path, code);
    return MakeFolderResult::kFailed;
}

bool IsSameFile(const AnsiString& a, const AnsiString& b) {
    BY_HANDLE_FILE_INFORMATION info[2];
    const AnsiString* paths[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        DWORD code = 0;
        const Handle file = OpenPath(
            *paths[i], FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, &code);
        if (!file.valid() || !InfoOf(file, &info[i])) return false;
    }
    // Volume serial and file index name the file. The times and the size
    // must agree as well: a file system that reuses serial numbers across
    // volumes then still cannot pass two files off as one.
    const auto& x = info[0];
    const auto& y = info[1];
    return x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow &&
           x.nFileSizeHigh == y.nFileSizeHigh && x.nFileSizeLow == y.nFileSizeLow &&
           CompareFileTime(&x.ftCreationTime, &y.ftCreationTime) == 0 &&
           CompareFileTime(&x.ftLastWriteTime, &y.ftLastWriteTime) == 0;
}

bool MoveFileNoReplace(const AnsiString& from, const DestinationNamer& nameFor,
                       AnsiString* destination, AnsiString* error) {
    std::wstring wideFrom;
    DWORD code = 0;
    if (!CheckedWidePath(from, &wideFrom, &code)) return SetError(error, "MoveFileEx", from, code);
    for (int attempt = 1;; ++attempt) {
        const AnsiString candidate = nameFor(attempt);
        if (candidate.empty())
            return SetError(error, "MoveFileEx", nameFor(1), ERROR_ALREADY_EXISTS);
        std::wstring wideTo;
        if (!CheckedWidePath(candidate, &wideTo, &code)) {
            return SetError(error, "MoveFileEx", candidate, code);
        }
        // Without MOVEFILE_REPLACE_EXISTING a taken name is never replaced,
        // and without MOVEFILE_COPY_ALLOWED another volume is reported.
        if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(), 0)) {
            *destination = candidate;
            return true;
        }
        code = GetLastError();
        if (IsNameTaken(code)) continue;
        if (code != ERROR_NOT_SAME_DEVICE) return SetError(error, "MoveFileEx", from, code);
        return MoveAcrossVolumes(from, nameFor, attempt, destination, error);
    }
}

void SetCopyFaultAfterBytesForTesting(std::int64_t bytes) {
    g_copyFaultAfterBytes = bytes;
}
