// Turns an operating-system error into the text the tool reports:
// "op(path): reason". One implementation per platform.
#pragma once

#include "platform/ansi_string.h"

// `error` is the platform's own error number (errno on POSIX, the value of
// GetLastError on Windows).
AnsiString OsErrorText(const AnsiString& op, const AnsiString& path, int error);
