// Small Win32 building blocks shared by the platform's *_win32.cpp files:
// handle ownership, the wide form of a path for the W calls, and the folder
// part of a path. Only Windows implementation files include this header.
#pragma once

#include <windows.h>

#include <string>

#include "platform/ansi_string.h"

// Owns one file handle and closes it on every path out of a scope.
class Handle {
  public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : handle_(other.handle_) {
        other.handle_ = INVALID_HANDLE_VALUE;
    }
    ~Handle() { Close(); }
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    void Reset(HANDLE handle) {
        Close();
        handle_ = handle;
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
