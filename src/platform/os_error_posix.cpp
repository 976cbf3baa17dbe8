#include <cerrno>
#include <cstring>

#include "platform/os_error.h"

AnsiString OsErrorReason(int error) {
    return std::strerror(error);
}

AnsiString OsErrorText(const AnsiString& op, const AnsiString& path, int error) {
    return op + "(" + path + "): " + OsErrorReason(error);
}

ErrorKind ErrorKindOf(int error) {
    switch (error) {
        // The process (EMFILE) or the system (ENFILE) has no descriptor left.
        case EMFILE:
        case ENFILE:
            return ErrorKind::kOutOfHandles;
        // No memory for the kernel's side of the call.
        case ENOMEM:
        case ENOBUFS:
        // The device or the server did not answer this time: a disk's read
        // error, a share's time-out, a handle a server restart made stale, a
        // connection that dropped (SMB and NFS clients report these).
        case EIO:
        case ETIMEDOUT:
        case ESTALE:
        case EREMOTEIO:
        case ECONNABORTED:
        case ECONNRESET:
        case ECONNREFUSED:
        case ENOTCONN:
        case EHOSTDOWN:
        case EHOSTUNREACH:
        case ENETDOWN:
        case ENETUNREACH:
        case ENETRESET:
        case ENOLINK:
        case ENOLCK:
        // Held by another program: a lease another program holds makes a
        // non-blocking open answer EWOULDBLOCK (== EAGAIN) until it is given
        // up; a device or a file busy in the kernel answers EBUSY; a signal
        // that interrupted the call more often than it is retried.
        case EAGAIN:
        case EBUSY:
        case EINTR:
        case EDEADLK:
            return ErrorKind::kOfTheMoment;
        default:
            return ErrorKind::kLasting;
    }
}
