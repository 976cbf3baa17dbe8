/*
 * Only a console handle has a console mode, so a redirected, missing or invalid stream answers
 * false.
 */
#include <windows.h>

#include "platform/terminal.h"

bool IsTerminal(StandardStream stream) {
    const HANDLE handle =
        GetStdHandle(stream == StandardStream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}
