// rptscan: runs the report-folder scan from the command line and prints its log.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/ansi_string.h"
#include "scan/log_sink.h"
#include "scan/scan.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "Usage: rptscan [--dry-run] SOURCE OUTPUT\n"
    "       rptscan --help | --version\n"
    "\n"
    "Moves every file below SOURCE whose name contains \".rpt\" (any letter case)\n"
    "but which is not a genuine report file into the folder OUTPUT, creating it\n"
    "when missing, and prints the scan log. Folders whose names begin with a full\n"
    "stop and folders reached through symbolic links are not searched. A file is\n"
    "never replaced: a name already taken in OUTPUT gets a \" (N)\" number.\n"
    "\n"
    "Options:\n"
    "  --dry-run   check and log, but create and move nothing\n"
    "  --help      show this text and exit\n"
    "  --version   show the version and exit\n"
    "  --          end of options (for folders whose names begin with '-')\n"
    "\n"
    "Exit status: 0 when the scan ran and no move failed; 1 when the output\n"
    "folder could not be made or a move failed; 2 for bad usage.\n";

enum class Action { kScan, kHelp, kVersion, kUsageError };

struct CommandLine {
    Action action = Action::kScan;
    AnsiString source;
    AnsiString output;
    bool dryRun = false;
    AnsiString problem;  // for kUsageError: what was wrong, one line
};

CommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine line;
    std::vector<AnsiString> folders;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const AnsiString arg = argv[i];
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            folders.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            line.action = Action::kHelp;
            return line;
        } else if (arg == "--version") {
            line.action = Action::kVersion;
            return line;
        } else if (arg == "--dry-run") {
            line.dryRun = true;
        } else {
            line.action = Action::kUsageError;
            line.problem = "unknown option '" + arg + "'";
            return line;
        }
    }
    if (folders.size() != 2) {
        line.action = Action::kUsageError;
        line.problem =
            folders.size() < 2 ? "expected the folders SOURCE and OUTPUT" : "too many arguments";
        return line;
    }
    line.source = folders[0];
    line.output = folders[1];
    return line;
}

// Writes the log to standard output with each "\r\n" as "\n". stdio buffers
// it (fully when the output is not a terminal), so a large scan stays fast.
class StdoutSink : public LogSink {
  public:
    void Append(const AnsiString& text) override {
        std::size_t start = 0;
        for (std::size_t cr = text.find("\r\n"); cr != AnsiString::npos;
             cr = text.find("\r\n", start)) {
            std::fwrite(text.data() + start, 1, cr - start, stdout);
            std::fputc('\n', stdout);
            start = cr + 2;
        }
        std::fwrite(text.data() + start, 1, text.size() - start, stdout);
    }
};

int RunScanCommand(const CommandLine& line) {
    StdoutSink sink;
    ScanOptions options;
    options.dryRun = line.dryRun;
    const ScanOutcome outcome = RunScan(line.source, line.output, sink, options);
    const bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
    for (const AnsiString& error : outcome.errors)
        std::fprintf(stderr, "rptscan: %s\n", error.c_str());
    if (!written) {
        std::fprintf(stderr, "rptscan: could not write the log: %s\n", std::strerror(errno));
        return kExitFailed;
    }
    return outcome.outputFolderReady && outcome.failed == 0 ? kExitOk : kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
    const CommandLine line = ParseCommandLine(argc, argv);
    switch (line.action) {
        case Action::kHelp:
            std::fputs(kUsage, stdout);
            return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
        case Action::kVersion:
            std::printf("rptscan %s\n", RPTSCAN_VERSION);
            return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
        case Action::kUsageError:
            std::fprintf(stderr, "rptscan: %s (try 'rptscan --help')\n", line.problem.c_str());
            return kExitUsage;
        case Action::kScan:
            break;
    }
    return RunScanCommand(line);
}
