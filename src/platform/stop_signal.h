// The command's way of being stopped by its user: on POSIX SIGINT and
// SIGTERM; on Windows Ctrl+C, Ctrl+Break and closing the console window.
// The first one requests the stop token and is remembered; the work then
// ends at its next check and the command exits with StopExitStatus. A second
// one ends the process at once, as the signal alone would have (the move
// journal settles whatever that leaves). Install once per process, before
// the work starts; the token must live until the process ends.
#pragma once

#include "platform/stop_token.h"

enum class StopCause {
    kNone,
    kInterrupt,  // SIGINT, Ctrl+C
    kTerminate,  // SIGTERM, Ctrl+Break, the console closed
};

void InstallStopSignals(StopToken* stop);
// What stopped the work so far; kNone when nothing did.
StopCause StopSignalCause();
// The exit status a stopped command gives, as a shell reports a process that
// the signal ended: 130 for an interrupt, 143 for a termination.
inline int StopExitStatus(StopCause cause) {
    return cause == StopCause::kTerminate ? 143 : 130;
}
