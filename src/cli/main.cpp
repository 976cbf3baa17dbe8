// rptscan: runs the report-folder scan from the command line and prints its log.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

#include "app/core/main_form_core.h"
#include "cli/explain.h"
#include "platform/ansi_string.h"
#include "platform/system_folders.h"
#include "scan/log_sink.h"
#include "scan/scan.h"
#include "settings/quorvel_settings.h"
#include "settings/settings_report.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "Usage: rptscan [--dry-run] SOURCE OUTPUT\n"
    "       rptscan [--dry-run] [--windows-dir DIR]\n"
    "       rptscan --show-settings [--windows-dir DIR]\n"
    "       rptscan --explain FILE...\n"
    "       rptscan --help | --version\n"
    "\n"
    "Moves every file below SOURCE whose name contains \".rpt\" (any letter case)\n"
    "but which is not a genuine report file into the folder OUTPUT, creating it\n"
    "when missing, and prints the scan log. Folders whose names begin with a full\n"
    "stop and folders reached through symbolic links are not searched. A file is\n"
    "never replaced: a name already taken in OUTPUT gets a \" (N)\" number.\n"
    "\n"
    "Without folders, the folders come from the product's INI file as the window\n"
    "takes them: SOURCE is DataDir of [Directories] followed by \"Data/\", OUTPUT\n"
    "is SOURCE followed by \"Non-reports/\". The INI file is Vek.ini in the\n"
    "Windows folder (here /etc), else /Marqueth/Vek.ini.\n"
    "\n"
    "Options:\n"
    "  --dry-run          check and log, but create and move nothing\n"
    "  --windows-dir DIR  look for Vek.ini in DIR instead of /etc\n"
    "  --show-settings    print every section of the INI file as read, and exit\n"
    "  --explain FILE...  say for each FILE whether it is a report file and, if\n"
    "                     not, which rule of the header it breaks first\n"
    "  --help             show this text and exit\n"
    "  --version          show the version and exit\n"
    "  --                 end of options (for folders whose names begin with '-')\n"
    "\n"
    "Exit status: 0 when the scan ran and no move failed; 1 when the output\n"
    "folder could not be made, a move failed, or no data folder is set (or, for\n"
    "--show-settings, the INI file was not loaded; for --explain, a FILE is not a\n"
    "report file); 2 for bad usage.\n";

enum class Action {
    kScan,
    kScanFromSettings,
    kShowSettings,
    kExplain,
    kHelp,
    kVersion,
    kUsageError
};

struct CommandLine {
    Action action = Action::kScan;
    AnsiString source;
    AnsiString output;
    bool dryRun = false;
    bool hasWindowsDir = false;
    AnsiString windowsDir;
    std::vector<AnsiString> files;  // for kExplain
    AnsiString problem;             // for kUsageError: what was wrong, one line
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
        } else if (arg == "--show-settings") {
            line.action = Action::kShowSettings;
        } else if (arg == "--explain") {
            // Every argument after it is a file, whatever it looks like.
            line.files.assign(argv + i + 1, argv + argc);
            if (line.files.empty() || i != 1) {
                line.action = Action::kUsageError;
                line.problem = line.files.empty() ? "--explain needs at least one file"
                                                  : "--explain comes first and takes only files";
                return line;
            }
            line.action = Action::kExplain;
            return line;
        } else if (arg == "--windows-dir" || arg.rfind("--windows-dir=", 0) == 0) {
            if (arg == "--windows-dir") {
                if (i + 1 >= argc) {
                    line.action = Action::kUsageError;
                    line.problem = "--windows-dir needs a folder";
                    return line;
                }
                line.windowsDir = argv[++i];
            } else {
                line.windowsDir = arg.substr(std::strlen("--windows-dir="));
            }
            line.hasWindowsDir = true;
        } else {
            line.action = Action::kUsageError;
            line.problem = "unknown option '" + arg + "'";
            return line;
        }
    }
    if (line.action == Action::kShowSettings) {
        if (!folders.empty() || line.dryRun) {
            line.action = Action::kUsageError;
            line.problem = "--show-settings takes no folders and no --dry-run";
        }
        return line;
    }
    if (folders.empty()) {
        line.action = Action::kScanFromSettings;
        return line;
    }
    if (line.hasWindowsDir) {
        line.action = Action::kUsageError;
        line.problem = "--windows-dir goes with the form without folders";
        return line;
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

// Flushes standard output; false (with a message on standard error) when the
// text could not be written.
bool FlushStdout() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    std::fprintf(stderr, "rptscan: could not write the log: %s\n", std::strerror(errno));
    return false;
}

int ScanAndReport(const AnsiString& source, const AnsiString& output, LogSink& sink,
                  const CommandLine& line) {
    ScanOptions options;
    options.dryRun = line.dryRun;
    const ScanOutcome outcome = RunScan(source, output, sink, options);
    const bool written = FlushStdout();
    for (const AnsiString& error : outcome.errors)
        std::fprintf(stderr, "rptscan: %s\n", error.c_str());
    if (!written) return kExitFailed;
    return outcome.outputFolderReady && outcome.failed == 0 ? kExitOk : kExitFailed;
}

SettingsFactory FactoryFor(const CommandLine& line) {
    if (!line.hasWindowsDir) return CreateProductSettings;
    const AnsiString dir = line.windowsDir;
    return [dir] { return std::make_unique<CQuorvelSettings>(dir); };
}

// The window's start-up on the command line: settings, data folder and the
// two folder texts, logged as the window logs them; then one scan of them.
int RunScanFromSettings(const CommandLine& line) {
    StdoutSink sink;
    StartupResult startup = RunStartup(sink, FactoryFor(line));
    int status = kExitFailed;
    if (!startup.sourceFolder.empty() && !startup.outputFolder.empty())
        status = ScanAndReport(startup.sourceFolder, startup.outputFolder, sink, line);
    else if (!FlushStdout())
        return kExitFailed;
    ReleaseSettings(startup.settings);
    return status;
}

int ShowSettings(const CommandLine& line) {
    const AnsiString windowsDir = line.hasWindowsDir ? line.windowsDir : WindowsDirectory();
    CQuorvelSettings settings(windowsDir);
    const AnsiString file =
        settings.IniFile != nullptr ? settings.IniFile->FileName() : LocateIniFile(windowsDir);
    std::printf("file=%s\n", file.c_str());
    std::printf("error=%s\n", settings.ErrorText.c_str());
    const AnsiString report = RenderSettingsReport(settings);
    std::fwrite(report.data(), 1, report.size(), stdout);
    if (!FlushStdout()) return kExitFailed;
    return settings.ErrorText.empty() ? kExitOk : kExitFailed;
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
        case Action::kShowSettings:
            return ShowSettings(line);
        case Action::kExplain: {
            const int status = ExplainFiles(line.files, std::cout);
            if (!std::cout) std::fputs("rptscan: could not write the explanation\n", stderr);
            return status;
        }
        case Action::kScanFromSettings:
            return RunScanFromSettings(line);
        case Action::kScan:
            break;
    }
    StdoutSink sink;
    return ScanAndReport(line.source, line.output, sink, line);
}
