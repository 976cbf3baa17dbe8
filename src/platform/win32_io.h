// Small Win32 building blocks shared by the platform's *_win32.cpp files:
// handle ownership, the wide form of a path for the W calls, the folder part
// of a path and the stamp of an open file. Only Windows implementation files
// include this header.
#pragma once

#include <windows.h>

#include <string>

#include "platform/ansi_string.h"
#include "platform/file_stamp.h"

// Owns one file handle and closes it on every path out of a scope.
class Handle {
  public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : handle_(other.Release()) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    ~Handle() { Close(); }
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    void Reset(HANDLE handle) {
        Close();
        handle_ = handle;
    }
    // Gives up ownership without closing.
    HANDLE Release() {
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return handle;
    }
    // Closes now and answers 0 or the error of a failed close.
    DWORD Close() {
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        if (handle == INVALID_HANDLE_VALUE || CloseHandle(handle)) return 0;
        return GetLastError();
    }

  private:
    HANDLE handle_;
};

// The wide text to hand a W call for `path` (UTF-8, '\' or '/' as
// separators). A path that names a drive or a share, directly or through the
// current directory, is made full and given the "\\?\" prefix, so that the
// system takes every name literally: a file called aux.rpt is that file, not
// a device. Answers false (with the error code in `*code`) for a text that
// cannot name a file: a NUL inside, or no full form.
bool WidePath(const AnsiString& path, std::wstring* wide, DWORD* code);

// The folder part of `path`: "." when it has none; a root ("C:\", "\")
// keeps its separator.
AnsiString FolderOf(const AnsiString& path);

// The stamp of the open file: volume serial and file index as device and
// inode, the size, the last write time and the change time (in nanoseconds
// of the system's 100-nanosecond clock). `exists` is false when the system
// cannot tell.
FileStamp StampOf(HANDLE file);
