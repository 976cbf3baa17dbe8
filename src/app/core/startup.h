// The start-up that the windows and the command share, free of any window
// toolkit: the settings object, the data folder and the two folder texts
// derived from it, each step logged with its outcome, and the settings'
// release at the end. The command runs it to scan the folders the INI file
// names; both windows run it when they open. Beside it, what the two windows
// decide alike: the initial focus, the scan their button runs and the text an
// exception ends the program with. A window only wires these to its controls.
#pragma once

#include <functional>
#include <memory>

#include "platform/ansi_string.h"
#include "platform/stop_token.h"
#include "scan/log_sink.h"
#include "scan/scan_progress.h"
#include "settings/quorvel_settings.h"

// Builds the settings object the window owns. May answer null (or throw) when
// no object can be made; the start-up then reports the failure in the log.
using SettingsFactory = std::function<std::unique_ptr<CQuorvelSettings>()>;

// The product's own settings object: the INI file found by the usual rule.
std::unique_ptr<CQuorvelSettings> CreateProductSettings();

// The outcome of the start-up steps. `settings` is null when it could not be
// created; both folder texts are empty when no data folder is known.
struct StartupResult {
    std::unique_ptr<CQuorvelSettings> settings;
    AnsiString sourceFolder;
    AnsiString outputFolder;
};

// Runs the start-up steps in order, writing each step and its outcome to
// `log`: creates the settings object through `createSettings` and derives
// the two folder texts from its data folder. Never throws for a failing
// factory: an exception from it counts as an object that could not be made.
StartupResult RunStartup(LogSink& log, const SettingsFactory& createSettings);

// The data folder followed by one separator (none added when it already ends
// in one) and "Data/".
AnsiString SourceFolderFor(const AnsiString& dataDir);

// The source folder text followed by "Non-reports/".
AnsiString OutputFolderFor(const AnsiString& sourceFolder);

enum class FocusTarget { SourceFolder, OutputFolder, ScanButton };

// Which control gets the keyboard focus when the window is shown: an empty
// source box first, else Scan when the output box is filled, else the output
// box.
FocusTarget InitialFocus(const AnsiString& sourceText, const AnsiString& outputText);

// One complete scan of `sourceText` into `outputText`, logged to `log`, as the
// Scan button runs it. The scan's notes (standard error for the command) are
// lines of the log too, such as waiting for another scan into the folder. It
// ends early when `stop` is requested and keeps `progress` up to date when
// given.
void RunWindowScan(const AnsiString& sourceText, const AnsiString& outputText, LogSink& log,
                   const StopToken* stop = nullptr, ScanProgress* progress = nullptr);

// Destroys the settings object if one is held (writing back what it holds as
// modified and flushing its INI accessor) and holds none afterwards.
void ReleaseSettings(std::unique_ptr<CQuorvelSettings>& settings);

// The text an exception's message is shown with when it ends the program:
// the message with a full stop added when its last character sorts after
// '.' (a letter, a digit, a colon, a character outside ASCII...), so "disk
// full" shows as "disk full." while "Done." and "Really?!" stay as they are.
AnsiString ExceptionDisplayText(const AnsiString& message);
