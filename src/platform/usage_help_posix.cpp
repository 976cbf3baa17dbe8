/*
 * Fixed POSIX help texts: the INI places match WindowsDirectory's /etc answer, and the stop
 * statuses match StopExitStatus.
 */
#include "platform/usage_help.h"

const char* UsageHelpText(HelpTopic topic) {
    switch (topic) {
        case HelpTopic::kIniPlaces:
            return "The INI file is /etc/Vek.ini (/etc stands for the Windows folder), else\n"
                   "/Marqueth/Vek.ini.\n";
        case HelpTopic::kStopKeys:
            return "Ctrl+C (SIGINT) or SIGTERM stops a scan or --undo after the moves under way:\n"
                   "one line on standard error says how many files were moved, and the exit\n"
                   "status is 130 (SIGINT) or 143 (SIGTERM). A second one ends it at once.\n";
    }
    // Reached only for a value outside HelpTopic; callers then print nothing.
    return "";
}
