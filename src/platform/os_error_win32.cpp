#include <windows.h>

#include "platform/os_error.h"
#include "platform/utf16.h"

AnsiString OsErrorText(const AnsiString& op, const AnsiString& path, int error) {
    wchar_t* message = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    AnsiString reason;
    if (length != 0 && message != nullptr) reason = WideToUtf8(std::wstring_view(message, length));
    if (message != nullptr) LocalFree(message);
    // The system's messages end in a full stop and a line end; the text here
    // is one line, as on every platform.
    while (!reason.empty() &&
           (reason.back() == '\r' || reason.back() == '\n' || reason.back() == ' ')) {
        reason.pop_back();
    }
    if (!reason.empty() && reason.back() == '.') reason.pop_back();
    if (reason.empty()) reason = "error " + IntToStr(error);
    return op + "(" + path + "): " + reason;
}
