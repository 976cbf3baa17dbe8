#include "app/core/startup.h"

#include <cstdio>
#include <exception>

#include "platform/path.h"
#include "scan/log_text.h"
#include "scan/scan.h"

std::unique_ptr<CQuorvelSettings> CreateProductSettings() {
    return std::make_unique<CQuorvelSettings>();
}

AnsiString SourceFolderFor(const AnsiString& dataDir) {
    return WithSeparator(dataDir) + "Data" + kPathSeparator;
}

AnsiString OutputFolderFor(const AnsiString& sourceFolder) {
    return sourceFolder + "Non-reports" + kPathSeparator;
}

StartupResult RunStartup(LogSink& log, const SettingsFactory& createSettings) {
    StartupResult result;
    log.Append("Creating INI object...");
    try {
        if (createSettings) result.settings = createSettings();
    } catch (const std::exception&) {
        // An object that could not be made is reported like a null answer;
        // the window stays usable with folders typed in by hand.
        result.settings.reset();
    }
    if (!result.settings) {
        log.Append("FAILED\r\n");
        return result;
    }
    log.Append("complete.\r\n");

    log.Append("Loading source folder...");
    const CINISectionDirectories* directories = result.settings->Directories;
    const AnsiString dataDir = directories ? directories->DataDir : AnsiString();
    if (dataDir.empty()) {
        // Without a data folder both texts would be guesses; leave the boxes
        // empty and say why, so the user can type the folders instead.
        log.Append("no data folder is set.\r\n");
        if (!result.settings->ErrorText.empty()) log.Append(result.settings->ErrorText + "\r\n");
        return result;
    }
    result.sourceFolder = SourceFolderFor(dataDir);
    log.Append("done.\r\n");

    log.Append("Creating \"move\" folder...");
    result.outputFolder = OutputFolderFor(result.sourceFolder);
    log.Append("done.\r\n");
    return result;
}

FocusTarget InitialFocus(const AnsiString& sourceText, const AnsiString& outputText) {
    if (sourceText.empty()) return FocusTarget::SourceFolder;
    if (!outputText.empty()) return FocusTarget::ScanButton;
    return FocusTarget::OutputFolder;
}

namespace {

// The window's log with the lines a program started from a terminal would
// write to standard error woven in, each on a line of its own: a note that
// comes while a line is in progress (waiting for another scan) at once, on a
// line of its own; the reasons a step failed, which the scan hands over when
// the step's line has ended, right after it.
class LogWithNotes : public LogSink {
  public:
    explicit LogWithNotes(LogSink& log) : log_(log) {}
    void Append(const AnsiString& text) override {
        if (text.empty()) return;
        log_.Append(text);
        midLine_ = !EndsLine(text);
    }
    void Note(const AnsiString& line) {
        log_.Append((midLine_ ? "\r\n" : "") + PrintableText(line) + "\r\n");
        midLine_ = false;
    }

  private:
    LogSink& log_;
    bool midLine_ = false;
};

}  // namespace

void RunWindowScan(const AnsiString& sourceText, const AnsiString& outputText, LogSink& log,
                   const StopToken* stop, ScanProgress* progress) {
    LogWithNotes noted(log);
    ScanOptions options;
    options.stop = stop;
    options.progress = progress;
    // The notes (waiting for another scan, settling what a crash left) show
    // in the log, and also go where a program started from a terminal or a
    // desktop entry reports; the reasons a step failed show in the log.
    options.note = [&noted](const AnsiString& line) {
        std::fprintf(stderr, "rptscan-gui: %s\n", line.c_str());
        noted.Note(line);
    };
    options.reasons = [&noted](const AnsiString& line) { noted.Note(line); };
    RunScan(sourceText, outputText, noted, options);
}

void ReleaseSettings(std::unique_ptr<CQuorvelSettings>& settings) {
    settings.reset();
}

AnsiString ExceptionDisplayText(const AnsiString& message) {
    const AnsiString last = AnsiLastChar(message);
    if (!last.empty() && static_cast<unsigned char>(last[0]) > '.') return message + ".";
    return message;
}
