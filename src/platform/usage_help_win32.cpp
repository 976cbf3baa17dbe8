/*
 * Fixed Windows help texts; each stop status quoted matches what StopExitStatus gives for that
 * key's StopCause.
 */
#include "platform/usage_help.h"

const char* UsageHelpText(HelpTopic topic) {
    switch (topic) {
        case HelpTopic::kIniPlaces:
            return "The INI file is Vek.ini in the Windows folder (usually C:\\Windows), else\n"
                   "\\Marqueth\\Vek.ini on the drive of the Windows folder "
                   "(C:\\Marqueth\\Vek.ini).\n";
        case HelpTopic::kStopKeys:
            // Ctrl+C maps to kInterrupt (130); Ctrl+Break and the console closing map to
            // kTerminate (143).
            return "Ctrl+C stops a scan or --undo after the moves under way: one line on standard\n"
                   "error says how many files were moved, and the exit status is 130; Ctrl+Break\n"
                   "or closing the console window do the same with 143. A second Ctrl+C ends\n"
                   "it at once.\n";
    }
    // Reached only for a value outside HelpTopic.
    return "";
}
