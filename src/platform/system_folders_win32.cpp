#include <windows.h>

#include "platform/system_folders.h"
#include "platform/utf16.h"

AnsiString WindowsDirectory() {
    wchar_t buffer[MAX_PATH];
    const UINT length = GetWindowsDirectoryW(buffer, MAX_PATH);
    // 0 is a failure; MAX_PATH or more is the size a longer folder would need.
    if (length == 0 || length >= MAX_PATH) return AnsiString();
    return WideToUtf8(std::wstring_view(buffer, length));
}
