#include "scan/scan.h"

#include <exception>

#include "fsutil/find_files.h"
#include "fsutil/folder_helpers.h"
#include "platform/string_list.h"
#include "scan/log_text.h"
#include "scan/quarantine.h"
#include "scan/report_check.h"

namespace {

constexpr const char* kDryRunSkipped = "skipped (dry run).\r\n";

// `path` without its first length-1 characters: it keeps the last character
// of the source folder text.
AnsiString DisplayName(const AnsiString& path, std::size_t sourceLength) {
    const std::size_t start = sourceLength == 0 ? 0 : sourceLength - 1;
    return start >= path.size() ? AnsiString() : path.substr(start);
}

// Moves one failing file into the output folder and answers the end of its
// log line.
AnsiString MoveToOutput(Quarantine& quarantine, const AnsiString& path, ScanOutcome& outcome) {
    Quarantine::Moved moved;
    AnsiString error;
    if (!quarantine.Move(path, &moved, &error)) {
        ++outcome.failed;
        outcome.errors.push_back(error);
        return "FAILED.\r\n";
    }
    ++outcome.moved;
    const AnsiString name = moved.destination.substr(quarantine.Folder().size());
    if (!moved.numbered) return "moved.\r\n";
    return "moved as " + PrintableText(name) + ".\r\n";
}

// The output-folder step: the folder exists (made when missing) and its lock
// is held. False when the scan must end here; the reason is in `outcome`.
bool PrepareOutput(const AnsiString& outputFolder, LogSink& log, const ScanOptions& options,
                   Quarantine& quarantine, ScanOutcome& outcome) {
    log.Append("Verifying output folder exists...");
    AnsiString error;
    const auto fail = [&] {
        log.Append("FAILED. Exiting scan.\r\n");
        outcome.errors.push_back(error);
        return false;
    };
    if (FolderIsPresent(outputFolder)) {
        if (!options.dryRun && !quarantine.Open(outputFolder, options.note, &error)) return fail();
        log.Append("folder exists.\r\n");
        return true;
    }
    log.Append("did not exist.\r\n");
    log.Append("Creating output folder...");
    if (options.dryRun) {
        log.Append(kDryRunSkipped);
        return true;
    }
    if (!CreateFolderPath(outputFolder, &error) ||
        !quarantine.Open(outputFolder, options.note, &error)) {
        return fail();
    }
    log.Append("created.\r\n");
    return true;
}

}  // namespace

ScanOutcome RunScan(const AnsiString& sourceFolder, const AnsiString& outputFolder, LogSink& log,
                    const ScanOptions& options) {
    ScanOutcome outcome;
    Quarantine quarantine;
    if (!PrepareOutput(outputFolder, log, options, quarantine, outcome)) return outcome;
    outcome.outputFolderReady = true;

    log.Append("Loading report file list...");
    TStringList files;
    // Whatever it listed is used; the folders it could not list are reported.
    FindReportCandidates(&files, sourceFolder, &outcome.unlisted);
    outcome.listed = files.Count();
    if (files.Count() == 0) {
        log.Append("no report files found.\r\n");
        return outcome;
    }
    log.Append(IntToStr(files.Count()) + " report" + (files.Count() == 1 ? " file" : " files") +
               " found.\r\n");
    log.Append("Scanning report files...\r\n");

    for (int i = 0; i < files.Count(); ++i) {
        const AnsiString& path = files[i];
        if (IsReportFile(path)) continue;
        log.Append(PrintableText(DisplayName(path, sourceFolder.size())) +
                   " is NOT a report file. Moving file...");
        if (options.dryRun) {
            ++outcome.skipped;
            log.Append(kDryRunSkipped);
            continue;
        }
        AnsiString ending;
        try {
            ending = MoveToOutput(quarantine, path, outcome);
        } catch (const std::exception& e) {
            ++outcome.failed;
            outcome.errors.push_back("move(" + path + "): " + e.what());
            ending = "FAILED.\r\n";
        }
        log.Append(ending);
    }
    log.Append("Report file scan complete.\r\n");
    return outcome;
}
