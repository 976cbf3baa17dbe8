#include <windows.h>

#include <atomic>

#include "platform/stop_signal.h"

namespace {

StopToken* g_stop = nullptr;
std::atomic<StopCause> g_cause{StopCause::kNone};

// Runs on a thread the system starts for the event.
BOOL WINAPI OnConsoleControl(DWORD event) {
    StopCause cause;
    switch (event) {
        case CTRL_C_EVENT:
            cause = StopCause::kInterrupt;
            break;
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
            cause = StopCause::kTerminate;
            break;
        default:
            return FALSE;
    }
    StopCause none = StopCause::kNone;
    if (!g_cause.compare_exchange_strong(none, cause)) {
        // The second one: what the user asked for is an end at once.
        ExitProcess(static_cast<UINT>(StopExitStatus(cause)));
    }
    if (g_stop) g_stop->Request();
    // The process ends as soon as this handler returns from a closed console:
    // wait here for the work to stop and the command to exit (the system
    // gives it a few seconds).
    if (event == CTRL_CLOSE_EVENT) Sleep(INFINITE);
    return TRUE;
}

}  // namespace

void InstallStopSignals(StopToken* stop) {
    g_stop = stop;
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

StopCause StopSignalCause() {
    return g_cause.load();
}
