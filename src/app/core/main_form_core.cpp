#include "app/core/main_form_core.h"

#include <cstdio>
#include <exception>
#include <vector>

#include "platform/path.h"
#include "scan/log_text.h"
#include "scan/scan.h"

std::unique_ptr<CQuorvelSettings> CreateProductSettings() {
    return std::make_unique<CQuorvelSettings>();
}

AnsiString SourceFolderFor(const AnsiString& dataDir) {
    AnsiString folder = dataDir;
    if (folder.empty() || !IsPathSeparator(folder.back())) folder += kPathSeparator;
    return folder + "Data" + kPathSeparator;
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
// write to standard error woven in: each on a line of its own after the line
// in progress, so that the window shows why a step failed.
class LogWithNotes : public LogSink {
  public:
    explicit LogWithNotes(LogSink& log) : log_(log) {}
    void Append(const AnsiString& text) override {
        log_.Append(text);
        if (text.empty()) return;
        midLine_ = !EndsLine(text);
        if (midLine_) return;
        for (const AnsiString& line : pending_) log_.Append(line);
        pending_.clear();
    }
    void Note(const AnsiString& line) {
        const AnsiString text = PrintableText(line) + "\r\n";
        if (midLine_) {
            pending_.push_back(text);
        } else {
            log_.Append(text);
        }
    }

  private:
    LogSink& log_;
    bool midLine_ = false;
    std::vector<AnsiString> pending_;
};

}  // namespace

void RunWindowScan(const AnsiString& sourceText, const AnsiString& outputText, LogSink& log,
                   const StopToken* stop, ScanProgress* progress) {
    LogWithNotes noted(log);
    ScanOptions options;
    options.stop = stop;
    options.progress = progress;
    options.note = [&noted](const AnsiString& line) { noted.Note(line); };
    options.reasons = options.note;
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
