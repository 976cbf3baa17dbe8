#include <windows.h>
#include <winternl.h>

#include <atomic>
#include <cstring>
#include <memory>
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

// Writes all of `data`, honouring the test seam: past the set byte count
// the write fails as a failing disk would. 0 or the error.
DWORD WriteCopied(HANDLE out, const char* data, DWORD size, std::int64_t* written) {
    const std::int64_t faultAt = g_copyFaultAfterBytes.load();
    DWORD allowed = size;
    if (faultAt >= 0 && *written + size > faultAt) {
        allowed = faultAt > *written ? static_cast<DWORD>(faultAt - *written) : 0;
    }
    for (DWORD left = allowed; left > 0;) {
        DWORD done = 0;
        if (!WriteFile(out, data, left, &done, nullptr)) return GetLastError();
        data += done;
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
            0, static_cast<int>(code)};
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
    if (GetFileType(file.get()) != FILE_TYPE_DISK) return {HeadStatus::kNotAFile, 0, 0};
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file.get(), &info)) return HeadFailure(GetLastError());
    // No error: the folder was opened, it is just no file.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return {HeadStatus::kNotAFile, 0, 0};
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
    return {HeadStatus::kRead, got, 0};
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
};

CopySource::CopySource() : state_(std::make_unique<State>()) {}
CopySource::~CopySource() = default;

void CopySource::StopOn(const StopToken* stop) {
    state_->stop = stop;
}

const FileStamp& CopySource::Stamp() const {
    return state_->stamp;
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
    s.out = OpenEntry(target, GENERIC_WRITE | DELETE, 0, CREATE_NEW,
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
    static constexpr DWORD kChunk = 1 << 16;
    std::vector<char> buffer(kChunk);
    std::int64_t written = 0;
    for (LARGE_INTEGER offset{};;) {
        if (StopRequested(s.stop)) {
            DeleteOnClose(s.out.get());
            s.out.Close();
            return SetReason(error, "copy", s.path, kStoppedReason);
        }
        OVERLAPPED at{};
        at.Offset = offset.LowPart;
        at.OffsetHigh = static_cast<DWORD>(offset.HighPart);
        DWORD got = 0;
        if (!ReadFile(s.in.get(), buffer.data(), kChunk, &got, &at)) {
            const DWORD code = GetLastError();
            if (code == ERROR_HANDLE_EOF) break;
            return fail("ReadFile", s.path, code);
        }
        if (got == 0) break;
        offset.QuadPart += got;
        if (const DWORD code = WriteCopied(s.out.get(), buffer.data(), got, &written)) {
            return fail("WriteFile", s.target.path, code);
        }
    }
    // Times and the attributes that travel with a file; a read-only file
    // stays read-only.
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

void SetCopyFaultAfterBytesForTesting(std::int64_t bytes) {
    g_copyFaultAfterBytes = bytes;
}
