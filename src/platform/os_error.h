// Turns an operating-system error into the text the tool reports:
// "op(path): reason". One implementation per platform.
#pragma once

#include "platform/ansi_string.h"

// `error` is the platform's own error number (errno on POSIX, the value of
// GetLastError on Windows).
AnsiString OsErrorText(const AnsiString& op, const AnsiString& path, int error);

// The system's reason for the error alone, one line, as OsErrorText gives it.
AnsiString OsErrorReason(int error);

// How long an error lasts, for a caller that must tell "this file is not
// what it should be" from "this file could not be looked at just now".
enum class ErrorKind {
    kLasting,       // the same call will fail again: missing, no permission, ...
    kOfTheMoment,   // the call may succeed later: out of memory, an I/O error,
                    // a share's time-out or stale handle, a file held or locked
                    // by another program
    kOutOfHandles,  // of the moment too: the process or the system has no
                    // descriptor (handle) left; giving some back may help
};
ErrorKind ErrorKindOf(int error);
