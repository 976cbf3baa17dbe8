#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/file_services.h"
#include "platform/os_error.h"
#include "platform/test_seams.h"
#include "platform/utf16.h"
#include "platform/win32_io.h"

namespace {

std::atomic<std::int64_t> g_copyFaultAfterBytes{-1};

// Attributes a copied file keeps; the others belong to where it lies.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool SetError(AnsiString* error, const char* op, const AnsiString& path, DWORD code) {
    if (error) *error = OsErrorText(op, path, static_cast<int>(code));
    return false;
}

bool SetReason(AnsiString* error, const char* op, const AnsiString& path, const char* reason) {
    if (error) *error = AnsiString(op) + "(" + path + "): " + reason;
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

// A name that is taken, also by a name that differs only in letter case,
// which Windows counts as the same name.
bool IsNameTaken(DWORD code) {
    return code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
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

HANDLE Folder(const EntryAt& entry) {
    return reinterpret_cast<HANDLE>(entry.folder);
}

// The entry opened as CreateFileW opens a path: by its whole path with
// kByPath, else by its name inside the held folder.
Handle OpenEntry(const EntryAt& entry, DWORD access, DWORD share, DWORD disposition, DWORD flags,
                 DWORD* code) {
    if (entry.folder == kByPath)
        return OpenPath(entry.name, access, share, disposition, flags, code);
    return OpenRelative(Folder(entry), Utf8ToWide(entry.name), access, share, disposition, flags,
                        code);
}

// Sets times and attributes of the open file; a zero time stays as it is.
// 0 or the error.
DWORD SetBasicInfo(HANDLE file, const FILETIME* created, const FILETIME* accessed,
                   const FILETIME* written, DWORD attributes) {
    const auto ticks = [](const FILETIME* t) {
        LARGE_INTEGER value{};
        if (t) {
            value.LowPart = t->dwLowDateTime;
            value.HighPart = static_cast<LONG>(t->dwHighDateTime);
        }
        return value;
    };
    FILE_BASIC_INFO basic{};
    basic.CreationTime = ticks(created);
    basic.LastAccessTime = ticks(accessed);
    basic.LastWriteTime = ticks(written);
    basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    if (SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic)) return 0;
    return GetLastError();
}

// Marks the open file (opened with DELETE access) for deletion when its last
// handle closes; a read-only file loses the attribute first, as deleting
// needs. 0 or the error; on failure the attributes are as they were.
DWORD DeleteOnClose(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) return GetLastError();
    const bool readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly) {
        const DWORD code = SetBasicInfo(file, nullptr, nullptr, nullptr,
                                        info.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
        if (code != 0) return code;
    }
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition)) {
        return 0;
    }
    const DWORD code = GetLastError();
    if (readOnly) SetBasicInfo(file, nullptr, nullptr, nullptr, info.dwFileAttributes);
    return code;
}

// Writes all of `data` at `offset`, honouring the test seam: past the set
// byte count the write fails as a failing disk would. 0 or the error.
DWORD WriteCopied(HANDLE out, std::int64_t offset, const char* data, DWORD size,
                  std::int64_t* written) {
    const std::int64_t faultAt = g_copyFaultAfterBytes.load();
    DWORD allowed = size;
    if (faultAt >= 0 && *written + size > faultAt) {
        allowed = faultAt > *written ? static_cast<DWORD>(faultAt - *written) : 0;
    }
    for (DWORD left = allowed; left > 0;) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD done = 0;
        if (!WriteFile(out, data, left, &done, &at)) return GetLastError();
        data += done;
        offset += done;
        left -= done;
    }
    *written += allowed;
    return allowed < size ? ERROR_IO_DEVICE : 0;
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
        const bool isLink = IsLinkReparse(data.dwFileAttributes, data.dwReserved0);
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
    const Handle folder(CreateFileW(wide.c_str(), FILE_TRAVERSE | SYNCHRONIZE, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder.valid()) return false;
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileInformationByHandle(folder.get(), &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool FileCanBeOpened(const AnsiString& path, bool createIfMissing, AnsiString* error) {
    DWORD code = 0;
    // A folder cannot be opened without backup semantics: it gives false.
    const Handle file =
        OpenPath(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                 createIfMissing ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, &code);
    if (!file.valid()) return SetError(error, "CreateFile", path, code);
    return true;
}

namespace {

FileHead HeadFailure(DWORD code) {
    return {ErrorKindOf(static_cast<int>(code)) == ErrorKind::kLasting ? HeadStatus::kCannotOpen
                                                                       : HeadStatus::kNotNow,
            0,
            static_cast<int>(code),
            {}};
}

FileHead ReadHead(const EntryAt& entry, char* buffer, std::size_t size) {
    DWORD code = 0;
    // A link to a file is followed and read like the file. Backup semantics
    // let a folder be opened too, so that it is told apart from a file that
    // cannot be opened. Every sharing mode: the scan never keeps another
    // program from its file, and one that holds the file without read
    // sharing (or locks the bytes) makes this answer kNotNow.
    const Handle file = OpenEntry(entry, GENERIC_READ, kShareAll, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, &code);
    if (!file.valid()) return HeadFailure(code);
    // A disk file only, and never read otherwise: a pipe or a device named
    // like a report must not hang the scan.
    if (GetFileType(file.get()) != FILE_TYPE_DISK) return {HeadStatus::kNotAFile, 0, 0, {}};
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file.get(), &info)) return HeadFailure(GetLastError());
    // No error: the folder was opened, it is just no file.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return {HeadStatus::kNotAFile, 0, 0, {}};
    // A read may answer fewer bytes than asked (a share may): read on until
    // the buffer is full or the file ends.
    std::size_t got = 0;
    while (got < size) {
        const std::size_t left = size - got;
        const DWORD want = left > 0x10000000 ? 0x10000000 : static_cast<DWORD>(left);
        DWORD n = 0;
        if (!ReadFile(file.get(), buffer + got, want, &n, nullptr)) {
            code = GetLastError();
            if (code == ERROR_HANDLE_EOF) break;
            return HeadFailure(code);
        }
        if (n == 0) break;
        got += n;
    }
    return {HeadStatus::kRead, got, 0, StampOf(file.get())};
}

}  // namespace

FileHead ReadFileHead(const AnsiString& path, char* buffer, std::size_t size) {
    return ReadHead(ByPath(path), buffer, size);
}

FileHead ReadFileHeadAt(FolderHandle folder, const char* name, char* buffer, std::size_t size) {
    return ReadHead({folder, name, AnsiString()}, buffer, size);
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

FileStamp StampEntry(const EntryAt& at) {
    DWORD code = 0;
    // Attributes only: no other program's sharing mode can refuse it.
    const Handle entry =
        OpenEntry(at, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, &code);
    if (!entry.valid()) return {};
    return StampOf(entry.get());
}

namespace {

RenameResult RenameByPath(const AnsiString& from, const AnsiString& to, AnsiString* error) {
    std::wstring wideFrom, wideTo;
    DWORD code = 0;
    if (!CheckedWidePath(from, &wideFrom, &code)) {
        SetError(error, "MoveFileEx", from, code);
        return RenameResult::kFailed;
    }
    if (!CheckedWidePath(to, &wideTo, &code)) {
        SetError(error, "MoveFileEx", to, code);
        return RenameResult::kFailed;
    }
    // Without MOVEFILE_REPLACE_EXISTING a taken name is never replaced, and
    // without MOVEFILE_COPY_ALLOWED another volume is reported, not copied.
    if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(), 0)) return RenameResult::kDone;
    code = GetLastError();
    if (IsNameTaken(code)) return RenameResult::kNameTaken;
    if (code == ERROR_NOT_SAME_DEVICE) return RenameResult::kOtherVolume;
    // The destination's folder is at fault when the source is still there.
    const bool blameTo = code == ERROR_PATH_NOT_FOUND &&
                         GetFileAttributesW(wideFrom.c_str()) != INVALID_FILE_ATTRIBUTES;
    SetError(error, "MoveFileEx", blameTo ? to : from, code);
    return RenameResult::kFailed;
}

}  // namespace

RenameResult RenameNoReplace(const EntryAt& from, const EntryAt& to, AnsiString* error) {
    if (from.folder == kByPath && to.folder == kByPath)
        return RenameByPath(from.name, to.name, error);
    // By handle: the source as it is found in its folder (a link as the
    // link), renamed into the held destination folder by name, so that no
    // path is looked up again on the way.
    DWORD code = 0;
    const Handle source =
        OpenEntry(from, DELETE | SYNCHRONIZE, kShareAll, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, &code);
    if (!source.valid()) {
        SetError(error, "CreateFile", from.path, code);
        return RenameResult::kFailed;
    }
    std::wstring name;
    if (to.folder == kByPath) {
        if (!CheckedWidePath(to.name, &name, &code)) {
            SetError(error, "SetFileInformationByHandle", to.path, code);
            return RenameResult::kFailed;
        }
        name[1] = L'?';  // "\\?\" is "\??\" to the native call
    } else {
        name = Utf8ToWide(to.name);
    }
    // FILE_RENAME_INFO as SetFileInformationByHandle(FileRenameInfo) passes
    // it on; the native call takes the name exactly as given.
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = to.folder == kByPath ? nullptr : Folder(to);
    rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, name.data(), rename->FileNameLength);
    IO_STATUS_BLOCK status{};
    const NTSTATUS result =
        NtSetInformationFile(source.get(), &status, rename, static_cast<ULONG>(buffer.size()),
                             static_cast<FILE_INFORMATION_CLASS>(10) /* FileRenameInformation */);
    if (result >= 0) return RenameResult::kDone;
    code = RtlNtStatusToDosError(result);
    if (IsNameTaken(code)) return RenameResult::kNameTaken;
    if (code == ERROR_NOT_SAME_DEVICE) return RenameResult::kOtherVolume;
    // The source is open, so the destination is at fault.
    SetError(error, "SetFileInformationByHandle", to.path, code);
    return RenameResult::kFailed;
}

bool RemoveEntry(const EntryAt& at, AnsiString* error) {
    const AnsiString& path = at.path;
    DWORD code = 0;
    // Through a handle, so that a read-only file goes as on other systems.
    const Handle entry = OpenEntry(at, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                   kShareAll, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, &code);
    if (!entry.valid()) return SetError(error, "DeleteFile", path, code);
    if (const DWORD failed = DeleteOnClose(entry.get())) {
        return SetError(error, "DeleteFile", path, failed);
    }
    return true;
}

namespace {

bool SyncFolderAt(const EntryAt& at, AnsiString* error) {
    const AnsiString& folder = at.path;
    DWORD code = 0;
    // A held folder is opened once more, for writing, to be flushed.
    const Handle handle = OpenEntry(at, GENERIC_READ | GENERIC_WRITE, kShareAll, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, &code);
    // A file system that cannot flush a folder (or will not open one for it)
    // makes its names as durable as it makes them.
    if (!handle.valid()) {
        if (code == ERROR_ACCESS_DENIED) return true;
        return SetError(error, "CreateFile", folder, code);
    }
    if (!FlushFileBuffers(handle.get())) {
        code = GetLastError();
        if (code == ERROR_ACCESS_DENIED || code == ERROR_INVALID_FUNCTION ||
            code == ERROR_NOT_SUPPORTED) {
            return true;
        }
        return SetError(error, "FlushFileBuffers", folder, code);
    }
    return true;
}

}  // namespace

bool SyncFolder(FolderHandle folder, const AnsiString& path, AnsiString* error) {
    return SyncFolderAt(EntryAt{folder, "", path}, error);
}

bool SyncFolder(const AnsiString& folder, AnsiString* error) {
    return SyncFolderAt(ByPath(folder), error);
}

namespace {

// A step of a copy that failed: the call, the path at fault and the code.
struct CopyFault {
    const char* op = nullptr;
    AnsiString path;
    DWORD code = 0;
    bool stopped = false;  // a stop was requested: no fault of the files

    bool Set(const char* failedOp, const AnsiString& at, DWORD failedCode) {
        op = failedOp;
        path = at;
        code = failedCode;
        return false;
    }
};

// The two open ends of a copy, what their volumes can keep (the flags of
// GetVolumeInformation), and the bytes written so far, for the test seam.
struct CopyJob {
    HANDLE in;
    HANDLE out;
    DWORD inFlags;
    DWORD outFlags;
    AnsiString inPath;
    AnsiString outPath;
    std::int64_t written = 0;
    std::vector<char> buffer;
    std::vector<AnsiString>* notKept;
    const StopToken* stop;  // asked between chunks
    // Whether the server of a share copies the data itself: not asked yet
    // (0), yes (1, with the source's key), no (-1).
    int serverCopy = 0;
    char resumeKey[24] = {};
};

// What the file system under the open file keeps; everything when the
// system cannot tell, so that each part is tried and its own failure tells.
DWORD VolumeFlags(HANDLE file) {
    DWORD flags = 0;
    if (!GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) {
        return ~DWORD{0};
    }
    return flags;
}

// Codes with which a file system refuses what it has no room for (a named
// stream, a security descriptor): the part is left out, not the copy.
bool IsNotSupported(DWORD code) {
    return code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION ||
           code == ERROR_INVALID_PARAMETER || code == ERROR_INVALID_NAME ||
           code == ERROR_CALL_NOT_IMPLEMENTED;
}

// The SMB server-side copy, as the redirector offers it to any program: a
// key for the open source, then chunks the server copies from that source
// into the open target without the data crossing the network.
constexpr DWORD kRequestResumeKey = 0x00140078;  // FSCTL_SRV_REQUEST_RESUME_KEY
constexpr DWORD kCopyChunkWrite = 0x001480F2;    // FSCTL_SRV_COPYCHUNK_WRITE
struct ResumeKeyAnswer {
    char key[24];
    DWORD contextLength;
    char context[8];
};
struct CopyChunkRequest {
    char key[24];
    DWORD count;
    DWORD reserved;
    LONGLONG from;
    LONGLONG to;
    DWORD length;
    DWORD chunkReserved;
};
struct CopyChunkAnswer {
    DWORD chunksWritten;
    DWORD chunkBytesWritten;
    DWORD totalBytesWritten;
};

// Has the server copy `want` bytes at `at` of the job's unnamed stream to
// the same place in the target: true with `*copied`, false where it does not
// (not a share, two servers, a source that ended): the caller copies those
// bytes itself, and the rest of the job too.
bool ServerCopy(CopyJob& job, std::int64_t at, DWORD want, DWORD* copied) {
    if (job.serverCopy < 0 || g_copyFaultAfterBytes.load() >= 0) return false;
    if (job.serverCopy == 0) {
        ResumeKeyAnswer answer{};
        DWORD bytes = 0;
        if (!DeviceIoControl(job.in, kRequestResumeKey, nullptr, 0, &answer, sizeof answer, &bytes,
                             nullptr) ||
            bytes < sizeof answer.key) {
            job.serverCopy = -1;
            return false;
        }
        std::memcpy(job.resumeKey, answer.key, sizeof job.resumeKey);
        job.serverCopy = 1;
    }
    CopyChunkRequest request{};
    std::memcpy(request.key, job.resumeKey, sizeof request.key);
    request.count = 1;
    request.from = at;
    request.to = at;
    request.length = want;
    CopyChunkAnswer answer{};
    DWORD bytes = 0;
    if (!DeviceIoControl(job.out, kCopyChunkWrite, &request, sizeof request, &answer, sizeof answer,
                         &bytes, nullptr) ||
        answer.totalBytesWritten == 0 || answer.totalBytesWritten > want) {
        job.serverCopy = -1;
        return false;
    }
    *copied = answer.totalBytesWritten;
    return true;
}

// Copies `length` bytes from `from` on, at the same offsets: from `in` to
// `out`, two open streams of the job's files named `inPath` and `outPath` in
// messages. A source that ends early ends the copy; its stamp tells.
bool CopyRange(CopyJob& job, HANDLE in, HANDLE out, std::int64_t from, std::int64_t length,
               const AnsiString& inPath, const AnsiString& outPath, CopyFault* fault) {
    static constexpr std::int64_t kChunk = 1 << 20;
    if (job.buffer.empty()) job.buffer.resize(kChunk);
    for (std::int64_t at = from, end = from + length; at < end;) {
        if (StopRequested(job.stop)) {
            fault->stopped = true;
            return false;
        }
        const auto want = static_cast<DWORD>(std::min(kChunk, end - at));
        DWORD copied = 0;
        if (in == job.in && ServerCopy(job, at, want, &copied)) {
            job.written += copied;
            at += copied;
            continue;
        }
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(at);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD got = 0;
        if (!ReadFile(in, job.buffer.data(), want, &got, &where)) {
            const DWORD code = GetLastError();
            if (code == ERROR_HANDLE_EOF) return true;
            return fault->Set("ReadFile", inPath, code);
        }
        if (got == 0) return true;
        if (const DWORD code = WriteCopied(out, at, job.buffer.data(), got, &job.written)) {
            return fault->Set("WriteFile", outPath, code);
        }
        at += got;
    }
    return true;
}

// The ranges of the open sparse file that hold data, in order; false when
// the file system does not say.
bool AllocatedRanges(HANDLE file, std::int64_t size,
                     std::vector<FILE_ALLOCATED_RANGE_BUFFER>* ranges) {
    FILE_ALLOCATED_RANGE_BUFFER query{};
    query.Length.QuadPart = size;
    std::vector<FILE_ALLOCATED_RANGE_BUFFER> batch(256);
    for (;;) {
        DWORD bytes = 0;
        const BOOL done =
            DeviceIoControl(file, FSCTL_QUERY_ALLOCATED_RANGES, &query, sizeof query, batch.data(),
                            static_cast<DWORD>(batch.size() * sizeof batch[0]), &bytes, nullptr);
        if (!done && GetLastError() != ERROR_MORE_DATA) return false;
        const std::size_t count = bytes / sizeof batch[0];
        ranges->insert(ranges->end(), batch.begin(), batch.begin() + count);
        if (done) return true;
        if (count == 0) return false;
        // Asked again from the end of the last range answered.
        const FILE_ALLOCATED_RANGE_BUFFER& last = ranges->back();
        const std::int64_t next = last.FileOffset.QuadPart + last.Length.QuadPart;
        query.Length.QuadPart = size - next;
        query.FileOffset.QuadPart = next;
        if (query.Length.QuadPart <= 0) return true;
    }
}

// The unnamed stream: the data and the size. A sparse source stays sparse
// where the target's volume takes it: the copy is marked sparse first and
// only the ranges that hold data are written, so the holes stay unallocated.
// Elsewhere the file system fills the holes with zeros itself.
bool CopyData(CopyJob& job, std::int64_t size, bool sparse, CopyFault* fault) {
    std::vector<FILE_ALLOCATED_RANGE_BUFFER> ranges;
    if (sparse) {
        DWORD ignored = 0;
        if ((job.outFlags & FILE_SUPPORTS_SPARSE_FILES) == 0 ||
            !DeviceIoControl(job.out, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored,
                             nullptr)) {
            job.notKept->push_back("the sparse state");
        }
        if (!AllocatedRanges(job.in, size, &ranges)) {
            ranges.clear();
            sparse = false;  // the whole file, then
        }
    }
    if (!sparse) {
        ranges.emplace_back();
        ranges.back().Length.QuadPart = size;
    }
    for (const FILE_ALLOCATED_RANGE_BUFFER& range : ranges) {
        const std::int64_t from = range.FileOffset.QuadPart;
        const std::int64_t length = std::min(range.Length.QuadPart, size - from);
        if (length > 0 &&
            !CopyRange(job, job.in, job.out, from, length, job.inPath, job.outPath, fault)) {
            return false;
        }
    }
    // A hole at the end is no range: the size says where the file ends.
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    if (!SetFileInformationByHandle(job.out, FileEndOfFileInfo, &end, sizeof end)) {
        return fault->Set("SetFileInformationByHandle", job.outPath, GetLastError());
    }
    return true;
}

// The names of the open file's alternate data streams, without the colons
// and the type (":Zone.Identifier:$DATA" is "Zone.Identifier"). False when
// the file system cannot list them.
bool NamedStreams(HANDLE file, std::vector<std::wstring>* names) {
    // FILE_STREAM_INFO entries are 8-byte aligned.
    std::vector<LONGLONG> buffer(512);
    for (;;) {
        const auto bytes = static_cast<DWORD>(buffer.size() * sizeof buffer[0]);
        if (GetFileInformationByHandleEx(file, FileStreamInfo, buffer.data(), bytes)) break;
        const DWORD code = GetLastError();
        if (code == ERROR_HANDLE_EOF) return true;  // no stream at all
        if (code != ERROR_MORE_DATA && code != ERROR_INSUFFICIENT_BUFFER) return false;
        buffer.resize(buffer.size() * 4);
    }
    const auto* entry = reinterpret_cast<const FILE_STREAM_INFO*>(buffer.data());
    for (;;) {
        const std::wstring_view name(entry->StreamName, entry->StreamNameLength / sizeof(wchar_t));
        const std::size_t type = name.rfind(L':');
        if (name.size() > 1 && name[0] == L':' && type > 1 && name.substr(type) == L":$DATA") {
            names->emplace_back(name.substr(1, type - 1));
        }
        if (entry->NextEntryOffset == 0) return true;
        entry = reinterpret_cast<const FILE_STREAM_INFO*>(reinterpret_cast<const char*>(entry) +
                                                          entry->NextEntryOffset);
    }
}

// One alternate data stream, opened by name relative to each open file and
// flushed. A target volume without named streams leaves it out.
bool CopyStream(CopyJob& job, const std::wstring& name, CopyFault* fault) {
    const std::wstring stream = L":" + name;
    const AnsiString label = WideToUtf8(name);
    const AnsiString inPath = job.inPath + ":" + label;
    const AnsiString outPath = job.outPath + ":" + label;
    const AnsiString notKept = "alternate data stream " + label;
    if ((job.outFlags & FILE_NAMED_STREAMS) == 0) {
        job.notKept->push_back(notKept);
        return true;
    }
    DWORD code = 0;
    // Without write sharing, as the file itself: no writer while it is read.
    const Handle in =
        OpenRelative(job.in, stream, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                     OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, &code);
    if (!in.valid()) {
        if (code == ERROR_FILE_NOT_FOUND) return true;  // removed meanwhile
        return fault->Set("CreateFile", inPath, code);
    }
    Handle out = OpenRelative(job.out, stream, GENERIC_WRITE, 0, CREATE_NEW,
                              FILE_FLAG_SEQUENTIAL_SCAN, &code);
    if (!out.valid()) {
        if (!IsNotSupported(code)) return fault->Set("CreateFile", outPath, code);
        job.notKept->push_back(notKept);
        return true;
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(in.get(), &size)) return fault->Set("GetFileSizeEx", inPath, GetLastError());
    if (!CopyRange(job, in.get(), out.get(), 0, size.QuadPart, inPath, outPath, fault)) {
        return false;
    }
    if (!FlushFileBuffers(out.get()))
        return fault->Set("FlushFileBuffers", outPath, GetLastError());
    if (const DWORD failed = out.Close()) return fault->Set("CloseHandle", outPath, failed);
    return true;
}

bool CopyStreams(CopyJob& job, CopyFault* fault) {
    if ((job.inFlags & FILE_NAMED_STREAMS) == 0) return true;
    std::vector<std::wstring> names;
    if (!NamedStreams(job.in, &names)) {
        job.notKept->push_back("the alternate data streams");
        return true;
    }
    for (const std::wstring& name : names) {
        if (!CopyStream(job, name, fault)) return false;
    }
    return true;
}

// The owner, group and DACL of the open file, self-relative; false when
// they cannot be read.
bool SecurityOf(HANDLE file, std::vector<char>* descriptor) {
    constexpr SECURITY_INFORMATION kParts =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    descriptor->resize(512);
    for (;;) {
        DWORD needed = 0;
        if (GetKernelObjectSecurity(file, kParts, descriptor->data(),
                                    static_cast<DWORD>(descriptor->size()), &needed)) {
            return true;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= descriptor->size()) {
            return false;
        }
        descriptor->resize(needed);
    }
}

// Sets the owner or the group (`part`) of the open file to `sid` through a
// handle of its own with WRITE_OWNER, asked for only here, so that a file
// system that refuses the right refuses this part alone: as the process
// may, else with SeRestorePrivilege enabled for this call alone, where the
// process holds it, on a thread token of its own that is given up again.
// The calling thread must not be impersonating.
bool SetOwnerOrGroup(HANDLE file, SECURITY_INFORMATION part, PSID sid) {
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    if (part == OWNER_SECURITY_INFORMATION) {
        SetSecurityDescriptorOwner(&descriptor, sid, FALSE);
    } else {
        SetSecurityDescriptorGroup(&descriptor, sid, FALSE);
    }
    const auto set = [&](DWORD flags) {
        const Handle owner(ReOpenFile(file, WRITE_OWNER, kShareAll, flags));
        return owner.valid() && SetKernelObjectSecurity(owner.get(), part, &descriptor) != 0;
    };
    if (set(0)) return true;
    if (!ImpersonateSelf(SecurityImpersonation)) return false;
    bool done = false;
    HANDLE token = nullptr;
    if (OpenThreadToken(GetCurrentThread(), TOKEN_ADJUST_PRIVILEGES, TRUE, &token)) {
        TOKEN_PRIVILEGES privileges{};
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        // AdjustTokenPrivileges succeeds with ERROR_NOT_ALL_ASSIGNED when the
        // token does not hold the privilege. Backup semantics let the
        // privilege grant WRITE_OWNER whatever the DACL says.
        if (LookupPrivilegeValueW(nullptr, L"SeRestorePrivilege", &privileges.Privileges[0].Luid) &&
            AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
            GetLastError() == ERROR_SUCCESS) {
            done = set(FILE_FLAG_BACKUP_SEMANTICS);
        }
        CloseHandle(token);
    }
    RevertToSelf();
    return done;
}

// The ACEs of `acl` whose inherited flag is `inherited`, in order.
std::vector<const ACE_HEADER*> AcesOf(PACL acl, bool inherited) {
    std::vector<const ACE_HEADER*> aces;
    if (!acl) return aces;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(acl, i, &ace)) continue;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        if (((header->AceFlags & INHERITED_ACE) != 0) == inherited) aces.push_back(header);
    }
    return aces;
}

// An ACL of `aces` in their order, in `buffer`; null when it cannot be made.
PACL BuildAcl(const std::vector<const ACE_HEADER*>& aces, BYTE revision,
              std::vector<DWORD>* buffer) {
    DWORD size = sizeof(ACL);
    for (const ACE_HEADER* ace : aces) size += ace->AceSize;
    buffer->assign((size + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
    auto* acl = reinterpret_cast<PACL>(buffer->data());
    if (!InitializeAcl(acl, size, revision)) return nullptr;
    for (const ACE_HEADER* ace : aces) {
        if (!AddAce(acl, revision, MAXDWORD, const_cast<ACE_HEADER*>(ace), ace->AceSize)) {
            return nullptr;
        }
    }
    return acl;
}

// The security the copy keeps, as a move within one volume would: the
// source's explicit ACEs followed by the ACEs the copy inherited from the
// output folder when it was made (a protected DACL whole, as it is), the
// owner and the group. Never fails the copy: what the target cannot take, or
// the process may not set, is named in `notKept`.
void CopySecurity(CopyJob& job) {
    if ((job.inFlags & FILE_PERSISTENT_ACLS) == 0) return;  // the source has none
    std::vector<char> source, target;
    const Handle reader(ReOpenFile(job.in, READ_CONTROL, kShareAll, 0));
    if (!reader.valid() || !SecurityOf(reader.get(), &source)) {
        job.notKept->push_back("the security descriptor");
        return;
    }
    const bool targetKeeps =
        (job.outFlags & FILE_PERSISTENT_ACLS) != 0 && SecurityOf(job.out, &target);
    BOOL present = FALSE, defaulted = FALSE;
    PACL sourceDacl = nullptr;
    SECURITY_DESCRIPTOR_CONTROL sourceControl = 0;
    DWORD revision = 0;
    GetSecurityDescriptorDacl(source.data(), &present, &sourceDacl, &defaulted);
    GetSecurityDescriptorControl(source.data(), &sourceControl, &revision);
    const bool isProtected = (sourceControl & SE_DACL_PROTECTED) != 0;
    // A DACL that is absent, or made of inherited ACEs only, is what the
    // output folder gives the copy anyway.
    const std::vector<const ACE_HEADER*> own = AcesOf(sourceDacl, false);
    const bool keepDacl = present && (isProtected || !sourceDacl || !own.empty());
    PSID sourceOwner = nullptr, sourceGroup = nullptr, targetOwner = nullptr, targetGroup = nullptr;
    GetSecurityDescriptorOwner(source.data(), &sourceOwner, &defaulted);
    GetSecurityDescriptorGroup(source.data(), &sourceGroup, &defaulted);
    if (!targetKeeps) {
        if (keepDacl) job.notKept->push_back("the security descriptor");
        return;
    }
    GetSecurityDescriptorOwner(target.data(), &targetOwner, &defaulted);
    GetSecurityDescriptorGroup(target.data(), &targetGroup, &defaulted);
    if (sourceOwner && (!targetOwner || !EqualSid(sourceOwner, targetOwner)) &&
        !SetOwnerOrGroup(job.out, OWNER_SECURITY_INFORMATION, sourceOwner)) {
        job.notKept->push_back("the owner");
    }
    if (sourceGroup && (!targetGroup || !EqualSid(sourceGroup, targetGroup)) &&
        !SetOwnerOrGroup(job.out, GROUP_SECURITY_INFORMATION, sourceGroup)) {
        job.notKept->push_back("the group");
    }
    if (!keepDacl) return;
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    std::vector<DWORD> merged;
    PACL dacl = sourceDacl;
    SECURITY_DESCRIPTOR_CONTROL bits = sourceControl & (SE_DACL_PROTECTED | SE_DACL_AUTO_INHERITED);
    if (sourceDacl && !isProtected) {
        BOOL targetPresent = FALSE;
        PACL targetDacl = nullptr;
        SECURITY_DESCRIPTOR_CONTROL targetControl = 0;
        GetSecurityDescriptorDacl(target.data(), &targetPresent, &targetDacl, &defaulted);
        GetSecurityDescriptorControl(target.data(), &targetControl, &revision);
        std::vector<const ACE_HEADER*> aces = own;
        const std::vector<const ACE_HEADER*> inherited =
            AcesOf(targetPresent ? targetDacl : nullptr, true);
        aces.insert(aces.end(), inherited.begin(), inherited.end());
        const BYTE aclRevision = std::max<BYTE>(
            sourceDacl->AclRevision, targetDacl ? targetDacl->AclRevision : ACL_REVISION);
        dacl = BuildAcl(aces, aclRevision, &merged);
        bits = targetControl & SE_DACL_AUTO_INHERITED;
    }
    if ((sourceDacl && !dacl) || !SetSecurityDescriptorDacl(&descriptor, TRUE, dacl, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED | SE_DACL_AUTO_INHERITED,
                                      bits) ||
        !SetKernelObjectSecurity(job.out, DACL_SECURITY_INFORMATION, &descriptor)) {
        job.notKept->push_back("the security descriptor");
    }
}

}  // namespace

// The source is held open without write or delete sharing from Open until
// it is deleted: no other program can write to it, rename it or delete it
// meanwhile, and one that has it open for writing makes Open fail. The copy
// is held open without sharing from CreateTarget until FillTarget closes it.
struct CopySource::State {
    const StopToken* stop = nullptr;  // StopOn
    EntryAt source;
    AnsiString path;
    FileStamp stamp;
    BY_HANDLE_FILE_INFORMATION info{};
    Handle in;
    EntryAt target;
    Handle out;
    std::vector<AnsiString> notKept;
};

CopySource::CopySource() : state_(std::make_unique<State>()) {}
CopySource::~CopySource() = default;

void CopySource::StopOn(const StopToken* stop) {
    state_->stop = stop;
}

const FileStamp& CopySource::Stamp() const {
    return state_->stamp;
}

bool CopySource::WritersExcluded() const {
    return true;  // opened without write sharing: no writer can have it open
}

const std::vector<AnsiString>& CopySource::NotKept() const {
    return state_->notKept;
}

bool CopySource::Open(const EntryAt& source, AnsiString* error) {
    State& s = *state_;
    s.source = source;
    s.path = source.path;
    const AnsiString& path = source.path;
    DWORD code = 0;
    s.in =
        OpenEntry(source, GENERIC_READ | DELETE | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ,
                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, &code);
    if (!s.in.valid()) return SetError(error, "CreateFile", path, code);
    if (!GetFileInformationByHandle(s.in.get(), &s.info)) {
        return SetError(error, "GetFileInformationByHandle", path, GetLastError());
    }
    // Links need a privilege to be made again on the other volume; a folder
    // or a device is no file to move.
    if ((s.info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) !=
            0 ||
        GetFileType(s.in.get()) != FILE_TYPE_DISK) {
        s.in.Close();
        return SetError(error, "copy", path, ERROR_NOT_SUPPORTED);
    }
    s.stamp = StampOf(s.in.get());
    return true;
}

bool CopySource::CreateTarget(const EntryAt& target, FileStamp* created, bool* taken,
                              AnsiString* error) {
    State& s = *state_;
    *taken = false;
    DWORD code = 0;
    // With the right to give it the source's DACL, which its owner has;
    // GENERIC_WRITE lets its security be read.
    s.out = OpenEntry(target, GENERIC_WRITE | DELETE | WRITE_DAC, 0, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, &code);
    if (!s.out.valid()) {
        *taken = IsNameTaken(code);
        return *taken ? false : SetError(error, "CreateFile", target.path, code);
    }
    s.target = target;
    *created = StampOf(s.out.get());
    return true;
}

bool CopySource::FillTarget(AnsiString* error) {
    State& s = *state_;
    const auto fail = [&](const char* op, const AnsiString& path, DWORD code) {
        DeleteOnClose(s.out.get());
        s.out.Close();
        return SetError(error, op, path, code);
    };
    CopyJob job{s.in.get(),
                s.out.get(),
                VolumeFlags(s.in.get()),
                VolumeFlags(s.out.get()),
                s.path,
                s.target.path,
                0,
                {},
                &s.notKept,
                s.stop};
    const std::int64_t size =
        (static_cast<std::int64_t>(s.info.nFileSizeHigh) << 32) | s.info.nFileSizeLow;
    const bool sparse = (s.info.dwFileAttributes & FILE_ATTRIBUTE_SPARSE_FILE) != 0;
    CopyFault fault;
    if (!CopyData(job, size, sparse, &fault) || !CopyStreams(job, &fault)) {
        if (fault.stopped) {
            DeleteOnClose(s.out.get());
            s.out.Close();
            return SetReason(error, "copy", s.path, kStoppedReason);
        }
        return fail(fault.op, fault.path, fault.code);
    }
    CopySecurity(job);
    // The times after the last write, which would change them, and the
    // attributes last: a read-only copy is still written through the handle
    // this step holds, then flushed, and renamed by its caller.
    if (const DWORD code =
            SetBasicInfo(s.out.get(), &s.info.ftCreationTime, &s.info.ftLastAccessTime,
                         &s.info.ftLastWriteTime, s.info.dwFileAttributes & kKeptAttributes)) {
        return fail("SetFileInformationByHandle", s.target.path, code);
    }
    if (!FlushFileBuffers(s.out.get()))
        return fail("FlushFileBuffers", s.target.path, GetLastError());
    if (const DWORD code = s.out.Close()) {
        RemoveEntry(s.target, nullptr);
        return SetError(error, "CloseHandle", s.target.path, code);
    }
    return true;
}

bool CopySource::Unchanged(AnsiString* error) {
    State& s = *state_;
    if (!s.in.valid()) return SetError(error, "copy", s.path, ERROR_INVALID_HANDLE);
    const FileStamp now = StampOf(s.in.get());
    if (now.size != s.stamp.size || now.mtimeNs != s.stamp.mtimeNs ||
        now.ctimeNs != s.stamp.ctimeNs || !SameFile(now, s.stamp)) {
        return SetReason(error, "copy", s.path, "the file changed while it was copied");
    }
    return true;
}

bool CopySource::DeleteSource(AnsiString* error) {
    State& s = *state_;
    if (!SameFile(StampEntry(s.source), s.stamp)) {
        return SetReason(error, "DeleteFile", s.path,
                         "the name no longer leads to the copied file");
    }
    if (const DWORD code = DeleteOnClose(s.in.get()))
        return SetError(error, "DeleteFile", s.path, code);
    // The file goes with its last handle, which is this one.
    if (const DWORD code = s.in.Close()) return SetError(error, "CloseHandle", s.path, code);
    return true;
}

void SetLeaseOffForTesting(bool) {
    // Windows takes no lease: a source opened without write sharing has no
    // writer.
}

void SetCopyFaultAfterBytesForTesting(std::int64_t bytes) {
    g_copyFaultAfterBytes = bytes;
}
