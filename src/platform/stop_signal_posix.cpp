#include <signal.h>

#include "platform/stop_signal.h"

namespace {

StopToken* g_stop = nullptr;
volatile sig_atomic_t g_signal = 0;

void OnStopSignal(int signal) {
    if (g_signal != 0) {
        // The second one: what the user asked for is an end at once.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    g_signal = signal;
    if (g_stop) g_stop->Request();
}

}  // namespace

void InstallStopSignals(StopToken* stop) {
    g_stop = stop;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Calls under way go on: the work sees the request at its next check.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

StopCause StopSignalCause() {
    switch (g_signal) {
        case 0:
            return StopCause::kNone;
        case SIGTERM:
            return StopCause::kTerminate;
        default:
            return StopCause::kInterrupt;
    }
}
