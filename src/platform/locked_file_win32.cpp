#include <windows.h>

#include "platform/locked_file.h"
#include "platform/os_error.h"
#include "platform/path.h"
#include "platform/utf16.h"
#include "platform/win32_io.h"

namespace {

bool Fail(AnsiString* error, const char* op, const AnsiString& path, DWORD code) {
    if (error) *error = OsErrorText(op, path, static_cast<int>(code));
    return false;
}

// Windows locks are mandatory for the bytes they cover. The lock covers one
// byte far beyond any content instead, so that it keeps out only other
// lockers, as an advisory lock does.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

HANDLE AsHandle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

bool LockedFile::OpenFile(FolderHandle folder, const AnsiString& name, AnsiString* error) {
    DWORD code = 0;
    constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
    constexpr DWORD kFlags = FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT;
    std::wstring wide;
    if (folder == kByPath) {
        if (!FitsPathLimit(name)) {
            return Fail(error, "CreateFile", path_, ERROR_FILENAME_EXCED_RANGE);
        }
        if (!WidePath(name, &wide, &code)) return Fail(error, "CreateFile", path_, code);
    }
    const auto open = [&](DWORD access, DWORD disposition, DWORD* failed) {
        if (folder != kByPath) {
            return OpenRelative(reinterpret_cast<HANDLE>(folder), Utf8ToWide(name), access, kShare,
                                disposition, kFlags, failed);
        }
        Handle opened(
            CreateFileW(wide.c_str(), access, kShare, nullptr, disposition, kFlags, nullptr));
        if (!opened.valid()) *failed = GetLastError();
        return opened;
    };
    Handle file = open(GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, &code);
    if (!file.valid() && code == ERROR_ACCESS_DENIED) {
        // Another account's lock file: LockFileEx takes a reading handle too.
        DWORD again = 0;
        file = open(GENERIC_READ, OPEN_EXISTING, &again);
    }
    if (!file.valid()) return Fail(error, "CreateFile", path_, code);
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(file.get()) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        if (error) *error = "CreateFile(" + path_ + "): not a regular file";
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file.Release());
    return true;
}

LockedFile::Attempt LockedFile::TryLock(AnsiString* error) {
    OVERLAPPED place{};
    place.OffsetHigh = kLockOffsetHigh;
    if (LockFileEx(AsHandle(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &place)) {
        return Attempt::kLocked;
    }
    const DWORD code = GetLastError();
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return Attempt::kBusy;
    Fail(error, "LockFileEx", path_, code);
    return Attempt::kFailed;
}

void LockedFile::Close() {
    if (handle_ != kClosed) CloseHandle(AsHandle(handle_));  // also ends the lock
    handle_ = kClosed;
}
