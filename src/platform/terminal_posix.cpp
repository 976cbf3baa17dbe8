/*
 * Answers true only when isatty reports the chosen descriptor as a terminal.
 */
#include <unistd.h>

#include "platform/terminal.h"

bool IsTerminal(StandardStream stream) {
    return ::isatty(stream == StandardStream::kOutput ? STDOUT_FILENO : STDERR_FILENO) == 1;
}
