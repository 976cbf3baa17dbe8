/*
 * Opens the lock file either by path, through WidePath and CreateFileW, or relative to a held
 * folder handle. It uses OPEN_ALWAYS and refuses anything that is not a disk file. It then takes
 * an exclusive LockFileEx lock on one byte far past any content. When the lock is busy, it calls
 * waiting and either blocks or, with a stop token, retries every 20 ms. ReadAll and Append pass
 * explicit offsets, Truncate moves the file pointer to 0, and every failure reports "op(path_):
 * reason" through OsErrorText.
 */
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
// byte far beyond any real content instead, so that it keeps out only other
// lockers, as an advisory lock does, and readers of the file are not stopped.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

// The lock byte is at offset 0x7FFFFFFF shifted left by 32 bits, with a low offset of 0.
OVERLAPPED LockPlace() {
    OVERLAPPED place{};
    place.OffsetHigh = kLockOffsetHigh;
    return place;
}

HANDLE AsHandle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

LockedFile::~LockedFile() {
    if (handle_ >= 0) CloseHandle(AsHandle(handle_));  // also ends the lock
}

bool LockedFile::Open(const AnsiString& path, const std::function<void()>& waiting,
                      AnsiString* error) {
    return Open(kByPath, path, path, waiting, error);
}

bool LockedFile::Open(FolderHandle folder, const AnsiString& name, const AnsiString& path,
                      const std::function<void()>& waiting, AnsiString* error) {
    path_ = path;
    DWORD code = 0;
    constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE;
    constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
    // The hidden attribute applies when the file is created; OPEN_REPARSE_POINT opens a link
    // itself instead of its target.
    constexpr DWORD kFlags = FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT;
    Handle file;
    if (folder == kByPath) {
        std::wstring wide;
        if (!FitsPathLimit(name))
            return Fail(error, "CreateFile", path, ERROR_FILENAME_EXCED_RANGE);
        // WidePath turns the path into its full "\\?\" form or reports the system error code.
        if (!WidePath(name, &wide, &code)) return Fail(error, "CreateFile", path, code);
        file.Reset(
            CreateFileW(wide.c_str(), kAccess, kShare, nullptr, OPEN_ALWAYS, kFlags, nullptr));
        if (!file.valid()) code = GetLastError();
    } else {
        file = OpenRelative(reinterpret_cast<HANDLE>(folder), Utf8ToWide(name), kAccess, kShare,
                            OPEN_ALWAYS, kFlags, &code);
    }
    if (!file.valid()) return Fail(error, "CreateFile", path, code);
    // Pipes, consoles and other devices are refused, leaving only disk files.
    if (GetFileType(file.get()) != FILE_TYPE_DISK) {
        return Fail(error, "CreateFile", path, ERROR_INVALID_PARAMETER);
    }
    OVERLAPPED place = LockPlace();
    if (!LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                    &place)) {
        code = GetLastError();
        // ERROR_IO_PENDING counts as busy, just as a lock violation does.
        if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) {
            return Fail(error, "LockFileEx", path, code);
        }
        if (waiting) waiting();
        // A fresh OVERLAPPED is set up for each call, since LockFileEx is given it again.
        place = LockPlace();
        if (!stop_) {
            if (!LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &place)) {
                return Fail(error, "LockFileEx", path, GetLastError());
            }
        } else {
            // Waits in short naps, so that a stop request is seen at once.
            while (!LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                               1, 0, &place)) {
                code = GetLastError();
                if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) {
                    return Fail(error, "LockFileEx", path, code);
                }
                if (stop_->Requested()) {
                    if (error) *error = "LockFileEx(" + path + "): " + kStoppedReason;
                    return false;
                }
                // Naps 20 ms between tries, the same pace as the other wait loops.
                Sleep(20);
                place = LockPlace();
            }
        }
    }
    // The handle leaves file's ownership and is kept as an integer until closing.
    handle_ = reinterpret_cast<std::intptr_t>(file.Release());
    return true;
}

bool LockedFile::ReadAll(AnsiString* text, AnsiString* error) {
    text->clear();
    char buffer[1 << 16];
    // Reads at explicit offsets until ERROR_HANDLE_EOF or zero bytes come back.
    for (LARGE_INTEGER offset{};;) {
        OVERLAPPED at{};
        at.Offset = offset.LowPart;
        at.OffsetHigh = static_cast<DWORD>(offset.HighPart);
        DWORD got = 0;
        if (!ReadFile(AsHandle(handle_), buffer, sizeof buffer, &got, &at)) {
            const DWORD code = GetLastError();
            if (code == ERROR_HANDLE_EOF) return true;
            return Fail(error, "ReadFile", path_, code);
        }
        if (got == 0) return true;
        text->append(buffer, got);
        offset.QuadPart += got;
    }
}

bool LockedFile::Truncate(AnsiString* error) {
    const HANDLE file = AsHandle(handle_);
    LARGE_INTEGER start{};
    // Moves the file pointer to 0 and ends the file there.
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) {
        return Fail(error, "SetEndOfFile", path_, GetLastError());
    }
    return true;
}

bool LockedFile::Append(const AnsiString& text, AnsiString* error) {
    // Writing at the offset 0xFFFFFFFF:FFFFFFFF appends.
    OVERLAPPED atEnd{};
    atEnd.Offset = 0xFFFFFFFF;
    atEnd.OffsetHigh = 0xFFFFFFFF;
    DWORD done = 0;
    if (!WriteFile(AsHandle(handle_), text.data(), static_cast<DWORD>(text.size()), &done,
                   &atEnd)) {
        return Fail(error, "WriteFile", path_, GetLastError());
    }
    // A short write counts as a failure and is reported as ERROR_WRITE_FAULT.
    if (done != text.size()) return Fail(error, "WriteFile", path_, ERROR_WRITE_FAULT);
    return true;
}

bool LockedFile::Sync(AnsiString* error) {
    // FlushFileBuffers writes the file's data and metadata to disk.
    if (!FlushFileBuffers(AsHandle(handle_))) {
        return Fail(error, "FlushFileBuffers", path_, GetLastError());
    }
    return true;
}
