// rptscan: runs the report-folder scan from the command line and prints its
// log; also undoes the last scan into a folder and shows the settings.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <utility>
#include <vector>

#include "app/core/startup.h"
#include "cli/explain.h"
#include "cli/progress_line.h"
#include "cli/rptscan_command.h"
#include "platform/ansi_string.h"
#include "platform/folder_handle.h"
#include "platform/path.h"
#include "platform/stop_signal.h"
#include "platform/system_folders.h"
#include "platform/terminal.h"
#include "platform/usage_help.h"
#include "scan/log_sink.h"
#include "scan/scan.h"
#include "scan/undo.h"
#include "settings/quorvel_settings.h"
#include "settings/settings_report.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The help; the system's own pieces come from UsageHelpText.
constexpr const char* kUsage =
    "Usage: rptscan [--dry-run] [--jobs N] [--wait SECONDS] SOURCE OUTPUT\n"
    "       rptscan [--dry-run] [--jobs N] [--wait SECONDS]\n"
    "               [--windows-dir DIR | --ini FILE]\n"
    "       rptscan --show-settings [--windows-dir DIR | --ini FILE]\n"
    "       rptscan --undo OUTPUT [--dry-run] [--wait SECONDS]\n"
    "       rptscan --explain FILE...\n"
    "       rptscan --help | --version\n"
    "\n"
    "Moves every file below SOURCE whose name contains \".rpt\" (any letter case)\n"
    "but which is not a genuine report file into the folder OUTPUT, creating it\n"
    "when missing, and prints the scan log. Folders whose names begin with a full\n"
    "stop and folders reached through symbolic links are not searched. A file is\n"
    "never replaced: a name already taken in OUTPUT gets a \" (N)\" number. Each\n"
    "move is recorded in the running account's own journal of OUTPUT (on Linux\n"
    "in ~/.local/state/rptscan/); one scan at a time works on OUTPUT, which holds\n"
    "only its lock, OUTPUT/.scan-lock.\n"
    "\n"
    "Without folders, the folders come from the product's INI file as the window\n"
    "takes them: SOURCE is DataDir of [Directories] followed by \"Data\" and a\n"
    "separator, OUTPUT is SOURCE followed by \"Non-reports\" and a separator.\n"
    "%INI_PLACES%"
    "\n"
    "Options:\n"
    "  --dry-run          check and log, but create and move nothing\n"
    "  --jobs N           list folders and check files on N threads (1 to 1024;\n"
    "                     default 32); the log and the moves are the same for any N\n"
    "  --wait SECONDS     wait at most SECONDS (default 600) for another scan into\n"
    "                     OUTPUT to end, then fail\n"
    "  --progress         show a status line on standard error (the default when it\n"
    "                     is a terminal); --no-progress: never\n"
    "  --windows-dir DIR  look for Vek.ini in DIR instead of the Windows folder\n"
    "  --ini FILE         load FILE as the product's INI file\n"
    "  --show-settings    print every section of the INI file as read, and exit\n"
    "  --undo OUTPUT      put the files the last scan moved into OUTPUT back where\n"
    "                     they came from; a file standing there now is never\n"
    "                     replaced, and a file changed since its move stays\n"
    "  --explain FILE...  say for each FILE whether it is a report file and, if\n"
    "                     not, which rule of the header it breaks first; every\n"
    "                     argument after it is a FILE\n"
    "  --help             show this text and exit\n"
    "  --version          show the version and exit\n"
    "  --                 end of options (for folders whose names begin with '-')\n"
    "\n"
    "Exit status: 0 when everything asked for was done; 1 when the source folder\n"
    "is missing, a folder below it could not be searched, the output folder could\n"
    "not be made or another scan held it longer than --wait, a move failed, no\n"
    "data folder is set (or, for --show-settings, the INI file was not loaded),\n"
    "--undo left a file in the output folder, or --explain found a FILE that is\n"
    "not a report file; 2 for bad usage.\n"
    "%STOP_KEYS%";

// The help with this system's INI places and stop keys.
AnsiString UsageText() {
    AnsiString usage = kUsage;
    for (const auto& [mark, text] :
         {std::pair<const char*, const char*>{"%INI_PLACES%", UsageHelpText(HelpTopic::kIniPlaces)},
          {"%STOP_KEYS%", UsageHelpText(HelpTopic::kStopKeys)}}) {
        usage.replace(usage.find(mark), std::strlen(mark), text);
    }
    return usage;
}

enum class Action { kScan, kScanFromSettings, kShowSettings, kUndo, kExplain, kHelp, kVersion };

struct CommandLine {
    Action action = Action::kScan;
    AnsiString source;
    AnsiString output;  // also the folder of --undo
    bool dryRun = false;
    int jobs = kDefaultScanJobs;
    int waitSeconds = kDefaultWaitSeconds;
    // --progress (1), --no-progress (0), or neither: when standard error is
    // a terminal.
    int progress = -1;
    AnsiString windowsDir;
    AnsiString iniFile;
    std::vector<AnsiString> files;  // for --explain
};

struct UsageError {
    AnsiString problem;  // one line
};

// The value of a numeric option: a whole number from `least` to `most` in
// plain decimal digits, without a sign, blanks or a leading zero; anything
// else throws UsageError, saying that `option` takes `what`.
int WholeNumberFrom(const char* option, const char* what, const std::string& text, int least,
                    int most) {
    const auto bad = [&] {
        return UsageError{AnsiString(option) + " takes " + what + " from " + IntToStr(least) +
                          " to " + IntToStr(most) + ", not \"" + text + "\""};
    };
    if (text.empty() || text.size() > 9 || (text[0] == '0' && text.size() > 1)) throw bad();
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') throw bad();
        value = value * 10 + (c - '0');
    }
    if (value < least || value > most) throw bad();
    return value;
}

constexpr int kMostWaitSeconds = 1000000;

// Reads the arguments, or throws UsageError.
CommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine line;
    // Everything after --explain is a file, even what looks like an option.
    if (argc >= 2 && std::strcmp(argv[1], "--explain") == 0) {
        if (argc == 2) throw UsageError{"--explain needs at least one file"};
        line.action = Action::kExplain;
        line.files.assign(argv + 2, argv + argc);
        return line;
    }
    // "/?" alone asks for the help, as Windows users expect.
    if (argc == 2 && std::strcmp(argv[1], "/?") == 0) {
        line.action = Action::kHelp;
        return line;
    }
    CLI::App app{"", "rptscan"};
    app.set_help_flag();
    // An argument that begins with '/' is a path (Windows takes '/' as a
    // separator), never an option.
    app.allow_windows_style_options(false);
    bool help = false, version = false, showSettings = false, explain = false;
    std::vector<std::string> folders;
    std::string undo;
    app.add_flag("-h,--help", help);
    app.add_flag("--version", version);
    app.add_flag("--dry-run", line.dryRun);
    std::string jobsText;
    auto* jobs = app.add_option("--jobs", jobsText);
    std::string waitText;
    auto* wait = app.add_option("--wait", waitText);
    bool progress = false, noProgress = false;
    auto* progressOption = app.add_flag("--progress", progress);
    app.add_flag("--no-progress", noProgress)->excludes(progressOption);
    app.add_flag("--show-settings", showSettings);
    auto* windowsDir = app.add_option("--windows-dir", line.windowsDir);
    auto* iniFile = app.add_option("--ini", line.iniFile);
    windowsDir->excludes(iniFile);
    auto* undoOption = app.add_option("--undo", undo);
    app.add_option("folders", folders);
    app.add_flag("--explain", explain);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        AnsiString problem = e.what();
        for (char& c : problem) {
            if (c == '\n') c = ' ';
        }
        throw UsageError{problem};
    }
    if (explain) throw UsageError{"--explain comes first and takes only files"};
    if (jobs->count() > 0) {
        line.jobs = WholeNumberFrom("--jobs", "a whole number", jobsText, 1, kMostScanJobs);
    }
    if (wait->count() > 0) {
        line.waitSeconds =
            WholeNumberFrom("--wait", "a whole number of seconds", waitText, 0, kMostWaitSeconds);
    }
    if (progress || noProgress) line.progress = progress ? 1 : 0;
    // An empty value (a script's unset variable, say) must not fall back on
    // the system's INI file.
    if (windowsDir->count() > 0 && line.windowsDir.empty()) {
        throw UsageError{"--windows-dir needs a folder"};
    }
    if (iniFile->count() > 0 && line.iniFile.empty()) throw UsageError{"--ini needs a file"};
    if (help) {
        line.action = Action::kHelp;
        return line;
    }
    if (version) {
        line.action = Action::kVersion;
        return line;
    }
    const bool settingsChosen = windowsDir->count() > 0 || iniFile->count() > 0;
    if (undoOption->count() > 0) {
        if (!folders.empty() || showSettings || settingsChosen || jobs->count() > 0) {
            throw UsageError{"--undo takes one folder and at most --dry-run and --wait"};
        }
        line.action = Action::kUndo;
        line.output = undo;
        return line;
    }
    if (showSettings) {
        if (!folders.empty() || line.dryRun || jobs->count() > 0 || wait->count() > 0) {
            throw UsageError{
                "--show-settings takes no folders, no --dry-run, no --jobs and no --wait"};
        }
        line.action = Action::kShowSettings;
        return line;
    }
    if (folders.empty()) {
        line.action = Action::kScanFromSettings;
        return line;
    }
    if (settingsChosen)
        throw UsageError{"--windows-dir and --ini go with the form without folders"};
    if (folders.size() != 2) {
        throw UsageError{folders.size() < 2 ? "expected the folders SOURCE and OUTPUT"
                                            : "too many arguments"};
    }
    line.source = folders[0];
    line.output = folders[1];
    return line;
}

// A folder text as given, or taken from the current folder when it is
// relative, so that the scan works on full paths.
AnsiString FullFolderText(const AnsiString& text) {
    return FullPathText(text);
}

// The stop that SIGINT, SIGTERM or the console's control keys request.
StopToken g_stop;
// The status line while a scan shows one; what goes to its terminal is
// written around it.
ProgressLine* g_progressLine = nullptr;

void Note(const AnsiString& line) {
    const auto write = [&] { std::fprintf(stderr, "rptscan: %s\n", line.c_str()); };
    if (g_progressLine) return g_progressLine->Around(write);
    write();
}

// Writes the log to standard output with each "\r\n" as "\n". Standard output
// is line-buffered, so every completed line is written out at once and a
// crash loses at most the lines of the moves in flight.
class StdoutSink : public LogSink {
  public:
    void Append(const AnsiString& text) override {
        if (g_progressLine && IsTerminal(StandardStream::kOutput)) {
            return g_progressLine->Around([&] { Write(text); });
        }
        Write(text);
    }

  private:
    static void Write(const AnsiString& text) {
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

// The line a stopped scan or undo ends with on standard error.
AnsiString StoppedNote(const char* what, int moved) {
    return AnsiString(what) + " stopped; " + IntToStr(moved) + (moved == 1 ? " file" : " files") +
           " moved";
}

int ScanAndReport(const AnsiString& source, const AnsiString& output, LogSink& sink,
                  const CommandLine& line, OwnedFolder* held = nullptr) {
    ScanOptions options;
    options.source = held;
    options.dryRun = line.dryRun;
    options.jobs = line.jobs;
    options.waitSeconds = line.waitSeconds;
    options.note = Note;
    options.stop = &g_stop;
    ScanProgress progress;
    options.progress = &progress;
    ProgressLine progressLine(progress, stderr);
    if (line.progress == 1 || (line.progress < 0 && IsTerminal(StandardStream::kError))) {
        g_progressLine = &progressLine;
        progressLine.Start();
    }
    const ScanOutcome outcome = RunScan(source, output, sink, options);
    const bool written = FlushStdout();
    progressLine.Finish();
    g_progressLine = nullptr;
    for (const AnsiString& error : outcome.errors) Note(error);
    for (const AnsiString& folder : outcome.unlisted) Note(NotSearchedNote(folder));
    // A stop outranks every failure.
    if (outcome.stopped) {
        Note(StoppedNote("scan", outcome.moved));
        return StopExitStatus(StopSignalCause());
    }
    if (!written) return kExitFailed;
    return outcome.outputFolderReady && outcome.failed == 0 && outcome.unchecked == 0 &&
                   outcome.held == 0 && !outcome.aborted && outcome.unlisted.empty()
               ? kExitOk
               : kExitFailed;
}

// A scan of the folders given on the command line: a source folder that is
// missing or no folder ends it before anything is made.
int ScanFolders(const CommandLine& line) {
    const AnsiString source = FullFolderText(line.source);
    OwnedFolder held;
    AnsiString problem;
    if (!OpenScanSource(source, &held, &problem)) {
        Note(problem);
        return kExitFailed;
    }
    StdoutSink sink;
    return ScanAndReport(source, FullFolderText(line.output), sink, line, &held);
}

std::unique_ptr<CQuorvelSettings> SettingsFor(const CommandLine& line) {
    if (!line.iniFile.empty()) {
        // An empty Windows folder finds no file; Load is then given FILE itself.
        auto settings = std::make_unique<CQuorvelSettings>(AnsiString());
        settings->Load(FullFolderText(line.iniFile));
        return settings;
    }
    if (!line.windowsDir.empty()) return std::make_unique<CQuorvelSettings>(line.windowsDir);
    return std::make_unique<CQuorvelSettings>();
}

// The window's start-up on the command line: settings, data folder and the
// two folder texts, logged as the window logs them; then one scan of them.
int RunScanFromSettings(const CommandLine& line) {
    StdoutSink sink;
    StartupResult startup = RunStartup(sink, [&line] { return SettingsFor(line); });
    int status = kExitFailed;
    if (!startup.sourceFolder.empty() && !startup.outputFolder.empty())
        status = ScanAndReport(startup.sourceFolder, startup.outputFolder, sink, line);
    else if (!FlushStdout())
        return kExitFailed;
    ReleaseSettings(startup.settings);
    return status;
}

int ShowSettings(const CommandLine& line) {
    const std::unique_ptr<CQuorvelSettings> settings = SettingsFor(line);
    AnsiString file = FullFolderText(line.iniFile);
    if (settings->IniFile != nullptr) {
        file = settings->IniFile->FileName();
    } else if (file.empty()) {
        file = LocateIniFile(line.windowsDir.empty() ? WindowsDirectory() : line.windowsDir);
    }
    std::printf("file=%s\n", file.c_str());
    std::printf("error=%s\n", settings->ErrorText.c_str());
    const AnsiString report = RenderSettingsReport(*settings);
    std::fwrite(report.data(), 1, report.size(), stdout);
    if (!FlushStdout()) return kExitFailed;
    return settings->ErrorText.empty() ? kExitOk : kExitFailed;
}

int Undo(const CommandLine& line) {
    const UndoOutcome outcome = UndoLastScan(
        FullFolderText(line.output), line.dryRun,
        [](const AnsiString& text) { std::printf("%s\n", text.c_str()); }, Note, line.waitSeconds,
        &g_stop);
    const bool written = FlushStdout();
    if (!outcome.error.empty()) Note(outcome.error);
    if (outcome.stopped) {
        Note(StoppedNote("undo", outcome.restored));
        return StopExitStatus(StopSignalCause());
    }
    return written && outcome.error.empty() && outcome.left == 0 ? kExitOk : kExitFailed;
}

}  // namespace

int RunRptscan(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    CommandLine line;
    try {
        line = ParseCommandLine(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "rptscan: %s (try 'rptscan --help')\n", e.problem.c_str());
        return kExitUsage;
    }
    if (line.action == Action::kScan || line.action == Action::kScanFromSettings ||
        line.action == Action::kUndo) {
        InstallStopSignals(&g_stop);
    }
    switch (line.action) {
        case Action::kHelp:
            std::fputs(UsageText().c_str(), stdout);
            return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
        case Action::kVersion:
            std::printf("rptscan %s\n", RPTSCAN_VERSION);
            return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
        case Action::kShowSettings:
            return ShowSettings(line);
        case Action::kScanFromSettings:
            return RunScanFromSettings(line);
        case Action::kUndo:
            return Undo(line);
        case Action::kExplain: {
            const int status = ExplainFiles(line.files, std::cout);
            if (!std::cout) std::fputs("rptscan: could not write the explanation\n", stderr);
            return status;
        }
        case Action::kScan:
            break;
    }
    return ScanFolders(line);
}
