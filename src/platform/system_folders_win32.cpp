#include <windows.h>

#include <string>

#include "platform/system_folders.h"
#include "platform/utf16.h"

AnsiString WindowsDirectory() {
    wchar_t buffer[MAX_PATH];
    const UINT length = GetWindowsDirectoryW(buffer, MAX_PATH);
    // 0 is a failure; MAX_PATH or more is the size a longer folder would need.
    if (length == 0 || length >= MAX_PATH) return AnsiString();
    return WideToUtf8(std::wstring_view(buffer, length));
}

AnsiString CurrentFolder() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (n == 0) return AnsiString();
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(n);
    }
    // A drive's root keeps its separator: "C:" alone would mean another folder.
    if (buffer.size() > 3 && buffer.back() == L'\\') buffer.pop_back();
    return WideToUtf8(buffer);
}
