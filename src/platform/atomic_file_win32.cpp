#include <windows.h>

#include <algorithm>

#include "platform/atomic_file.h"
#include "platform/os_error.h"
#include "platform/path.h"
#include "platform/test_seams.h"
#include "platform/utf16.h"
#include "platform/win32_io.h"

namespace {

// Attributes a file keeps when its contents are replaced. Read-only is not
// among them: a read-only file is not replaced.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

ReplaceFaultHook g_faultHook = nullptr;

[[noreturn]] void ThrowOs(const char* op, const AnsiString& path, DWORD error) {
    throw Exception(OsErrorText(op, path, static_cast<int>(error)));
}

[[noreturn]] void ThrowTooLarge(const AnsiString& path, std::size_t limit) {
    throw Exception("read(" + path + "): the file is larger than " + SizeLimitText(limit) +
                    " and is not read");
}

std::wstring WideOrThrow(const char* op, const AnsiString& path) {
    std::wstring wide;
    DWORD code = 0;
    if (!FitsPathLimit(path)) ThrowOs(op, path, ERROR_FILENAME_EXCED_RANGE);
    if (!WidePath(path, &wide, &code)) ThrowOs(op, path, code);
    return wide;
}

// The final file a path leads to when it is a link; the path itself
// otherwise (a file that does not exist yet included).
AnsiString ResolveLinks(const AnsiString& path) {
    const std::wstring wide = WideOrThrow("CreateFile", path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return path;
    }
    Handle file(CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) ThrowOs("CreateFile", path, GetLastError());
    std::wstring target(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            GetFinalPathNameByHandleW(file.get(), target.data(), static_cast<DWORD>(target.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) ThrowOs("GetFinalPathNameByHandle", path, GetLastError());
        if (n < target.size()) {
            target.resize(n);
            break;
        }
        target.resize(n + 1);
    }
    // Back to the form the rest of the tool writes: no "\\?\" in front.
    if (target.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        target = L"\\\\" + target.substr(8);
    } else if (target.rfind(L"\\\\?\\", 0) == 0) {
        target = target.substr(4);
    }
    return WideToUtf8(target);
}

// Owns the temporary file until it has been given the target's name.
class TempFile {
  public:
    explicit TempFile(const AnsiString& target) {
        const AnsiString folder = FolderOf(target);
        const auto cut = target.find_last_of(kPathSeparators);
        const AnsiString base = cut == AnsiString::npos ? target : target.substr(cut + 1);
        static unsigned counter = 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = WithSeparator(folder) + "." + base + ".tmp-" + IntToStr(GetCurrentProcessId()) +
                    "-" + IntToStr(++counter);
            wide_ = WideOrThrow("CreateFile", path_);
            file_.Reset(CreateFileW(wide_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
            if (file_.valid()) return;
            const DWORD code = GetLastError();
            if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
                path_.clear();
                ThrowOs("CreateFile", target, code);
            }
        }
        path_.clear();
        ThrowOs("CreateFile", target, ERROR_FILE_EXISTS);
    }
    ~TempFile() {
        file_.Close();
        if (!path_.empty()) DeleteFileW(wide_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    HANDLE handle() const { return file_.get(); }
    const AnsiString& path() const { return path_; }
    const std::wstring& wide() const { return wide_; }
    void Close(const AnsiString& target) {
        if (const DWORD code = file_.Close()) ThrowOs("CloseHandle", target, code);
    }
    // Once it has the target's name there is nothing left to remove.
    void Release() { path_.clear(); }

  private:
    AnsiString path_;
    std::wstring wide_;
    Handle file_;
};

void WriteAll(HANDLE file, std::string_view bytes, const AnsiString& path) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
        DWORD done = 0;
        if (!WriteFile(file, data, chunk, &done, nullptr))
            ThrowOs("WriteFile", path, GetLastError());
        data += done;
        left -= done;
    }
}

}  // namespace

FileStamp StatFile(const AnsiString& path) {
    std::wstring wide;
    DWORD code = 0;
    if (!FitsPathLimit(path) || !WidePath(path, &wide, &code)) return {};
    const Handle file(CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) return {};
    return StampOf(file.get());
}

bool ReadWholeFile(const AnsiString& path, std::size_t limit, std::string& bytes,
                   FileStamp& stamp) {
    bytes.clear();
    stamp = {};
    const std::wstring wide = WideOrThrow("CreateFile", path);
    const Handle file(CreateFileW(wide.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid()) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return false;
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            throw Exception("read(" + path + "): not a regular file");
        }
        ThrowOs("CreateFile", path, code);
    }
    if (GetFileType(file.get()) != FILE_TYPE_DISK) {
        throw Exception("read(" + path + "): not a regular file");
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.get(), &size)) ThrowOs("GetFileSizeEx", path, GetLastError());
    if (static_cast<std::uint64_t>(size.QuadPart) > limit) ThrowTooLarge(path, limit);
    stamp = StampOf(file.get());

    // The file may grow while it is read: read until end of file, but never
    // more than one byte past the limit.
    bytes.resize(static_cast<std::size_t>(size.QuadPart) + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (used > limit) ThrowTooLarge(path, limit);
            bytes.resize(std::min(limit + 1, bytes.size() * 2));
        }
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - used, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(file.get(), bytes.data() + used, want, &got, nullptr)) {
            ThrowOs("ReadFile", path, GetLastError());
        }
        if (got == 0) break;
        used += got;
    }
    if (used > limit) ThrowTooLarge(path, limit);
    bytes.resize(used);
    return true;
}

std::optional<FileStamp> ReplaceFileContents(const AnsiString& path, std::string_view bytes,
                                             const FileStamp* expected) {
    const AnsiString target = ResolveLinks(path);
    const std::wstring wideTarget = WideOrThrow("CreateFile", target);

    const DWORD attributes = GetFileAttributesW(wideTarget.c_str());
    const bool existed = attributes != INVALID_FILE_ATTRIBUTES;
    if (!existed) {
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
            ThrowOs("GetFileAttributes", target, code);
        }
    }
    if (existed && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        throw Exception("write(" + target + "): not a regular file");
    }

    TempFile temp(target);
    // Messages name the file being saved; the temporary file is an inner detail.
    WriteAll(temp.handle(), bytes, target);
    // The attributes that belong to the file travel with its new contents
    // (ReplaceFileW does this too, but not every implementation of it).
    if (existed && (attributes & kKeptAttributes) != 0) {
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = attributes & kKeptAttributes;
        if (!SetFileInformationByHandle(temp.handle(), FileBasicInfo, &basic, sizeof basic)) {
            ThrowOs("SetFileInformationByHandle", target, GetLastError());
        }
    }
    if (!FlushFileBuffers(temp.handle())) ThrowOs("FlushFileBuffers", target, GetLastError());
    temp.Close(target);

    if (g_faultHook) g_faultHook(temp.path());

    if (expected && StatFile(target) != *expected) return std::nullopt;
    if (existed) {
        // A file that another program holds without delete sharing cannot be
        // replaced; say so before ReplaceFileW starts, which may leave a file
        // of its own behind when it fails half way.
        if (!Handle(CreateFileW(wideTarget.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr))
                 .valid()) {
            ThrowOs("CreateFile", target, GetLastError());
        }
        // ReplaceFileW keeps the file's security and creation time on the new
        // contents.
        if (!ReplaceFileW(wideTarget.c_str(), temp.wide().c_str(), nullptr,
                          REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
            const DWORD code = GetLastError();
            // With these two the old contents have already left the target's
            // name and the new ones have not arrived: put them there.
            if (code != ERROR_UNABLE_TO_MOVE_REPLACEMENT &&
                code != ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
                ThrowOs("ReplaceFile", target, code);
            }
            if (!MoveFileExW(temp.wide().c_str(), wideTarget.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
                ThrowOs("MoveFileEx", target, GetLastError());
            }
        }
    } else if (!MoveFileExW(temp.wide().c_str(), wideTarget.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ThrowOs("MoveFileEx", target, GetLastError());
    }
    temp.Release();
    return StatFile(target);
}

void SetReplaceFaultHookForTesting(ReplaceFaultHook hook) {
    g_faultHook = hook;
}
