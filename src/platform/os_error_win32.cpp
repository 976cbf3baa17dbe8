#include <windows.h>

#include "platform/os_error.h"
#include "platform/utf16.h"

AnsiString OsErrorReason(int error) {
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
    return reason;
}

AnsiString OsErrorText(const AnsiString& op, const AnsiString& path, int error) {
    return op + "(" + path + "): " + OsErrorReason(error);
}

namespace {

// Codes of the system's list that the MinGW-w64 headers do not name.
constexpr DWORD kErrorDeviceHardwareError = 483;  // ERROR_DEVICE_HARDWARE_ERROR
constexpr DWORD kErrorCantWait = 554;             // ERROR_CANT_WAIT

}  // namespace

ErrorKind ErrorKindOf(int error) {
    switch (static_cast<DWORD>(error)) {
        // The process has no handle left, or the system no room to record
        // one more file opened with sharing.
        case ERROR_TOO_MANY_OPEN_FILES:
        case ERROR_SHARING_BUFFER_EXCEEDED:
            return ErrorKind::kOutOfHandles;
        // No memory or kernel resources for the call, here or on the server.
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
        case ERROR_NO_SYSTEM_RESOURCES:
        case ERROR_NONPAGED_SYSTEM_RESOURCES:
        case ERROR_PAGED_SYSTEM_RESOURCES:
        case ERROR_WORKING_SET_QUOTA:
        case ERROR_COMMITMENT_LIMIT:
        case ERROR_NOT_ENOUGH_QUOTA:
        case ERROR_NOT_ENOUGH_SERVER_MEMORY:
        case ERROR_TOO_MANY_SESS:
        case ERROR_TOO_MANY_CMDS:
        // Held by another program: opened without read sharing (a report
        // open in the product), a locked range, an oplock being broken.
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_BUSY:
        case ERROR_OPLOCK_NOT_GRANTED:
        case kErrorCantWait:
        case ERROR_DRIVE_LOCKED:
        case ERROR_PATH_BUSY:
        case ERROR_PIPE_BUSY:
        // The call was cancelled, or the system asks for it to be made again.
        case ERROR_OPERATION_ABORTED:
        case ERROR_RETRY:
        // The device or the server did not answer this time: a disk's read
        // error, a removed device, a volume changed under an open file (the
        // stale handle of a share), a server that went away or a connection
        // that dropped. A file below a folder that was open a moment ago
        // does not lie on a server that never existed, so a network path
        // that is not found now counts here as well.
        case ERROR_IO_DEVICE:
        case ERROR_NOT_READY:
        case ERROR_CRC:
        case ERROR_SEEK:
        case ERROR_SECTOR_NOT_FOUND:
        case ERROR_READ_FAULT:
        case ERROR_GEN_FAILURE:
        case kErrorDeviceHardwareError:
        case ERROR_DISK_OPERATION_FAILED:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_FILE_INVALID:
        case ERROR_BAD_NETPATH:
        case ERROR_NO_NETWORK:
        case ERROR_CONNECTION_REFUSED:
        case ERROR_SEM_TIMEOUT:
        case ERROR_TIMEOUT:
        case ERROR_NETNAME_DELETED:
        case ERROR_NETWORK_BUSY:
        case ERROR_UNEXP_NET_ERR:
        case ERROR_BAD_NET_RESP:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_VC_DISCONNECTED:
        case ERROR_CONNECTION_ABORTED:
        case ERROR_NETWORK_UNREACHABLE:
        case ERROR_HOST_UNREACHABLE:
        case ERROR_REQ_NOT_ACCEP:
            return ErrorKind::kOfTheMoment;
        default:
            return ErrorKind::kLasting;
    }
}
