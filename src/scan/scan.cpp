#include "scan/scan.h"

#include <exception>

#include "fsutil/find_files.h"
#include "fsutil/folder_helpers.h"
#include "platform/file_services.h"
#include "platform/path.h"
#include "platform/string_list.h"
#include "scan/report_check.h"

namespace {

constexpr const char* kDryRunSkipped = "skipped (dry run).\r\n";

// The file name with " (n)" inserted before its last full stop (at its end
// when it has none).
AnsiString NumberedName(const AnsiString& fileName, int n) {
    const auto dot = fileName.rfind('.');
    const auto at = dot == AnsiString::npos ? fileName.size() : dot;
    return fileName.substr(0, at) + " (" + IntToStr(n) + ")" + fileName.substr(at);
}

// `path` without its first length-1 characters: it keeps the last character
// of the source folder text.
AnsiString DisplayName(const AnsiString& path, std::size_t sourceLength) {
    const std::size_t start = sourceLength == 0 ? 0 : sourceLength - 1;
    return start >= path.size() ? AnsiString() : path.substr(start);
}

AnsiString FileNameOf(const AnsiString& path) {
    const int pos = LastDelimiter(kPathSeparators, path);
    return path.substr(static_cast<std::size_t>(pos));
}

// Moves one failing file into the output folder and answers the end of its
// log line. The file keeps its name when that is free, else takes the first
// free numbered name; no existing file is ever replaced.
AnsiString MoveToOutput(const AnsiString& path, const AnsiString& outputFolder,
                        ScanOutcome& outcome) {
    const AnsiString fileName = FileNameOf(path);
    AnsiString folder = outputFolder;
    if (folder.empty() || !IsPathSeparator(folder.back())) folder += kPathSeparator;
    // Met again in the output folder by a later scan: it is already there.
    if (IsSameFile(path, folder + fileName)) {
        ++outcome.moved;
        return "moved.\r\n";
    }
    constexpr int kMostNumberedNames = 100000;
    const DestinationNamer nameFor = [&](int attempt) -> AnsiString {
        if (attempt == 1) return folder + fileName;
        if (attempt > kMostNumberedNames) return {};
        return folder + NumberedName(fileName, attempt);
    };
    AnsiString destination;
    AnsiString error;
    if (!MoveFileNoReplace(path, nameFor, &destination, &error)) {
        ++outcome.failed;
        outcome.errors.push_back(error);
        return "FAILED.\r\n";
    }
    ++outcome.moved;
    if (destination == folder + fileName) return "moved.\r\n";
    return "moved as " + FileNameOf(destination) + ".\r\n";
}

}  // namespace

ScanOutcome RunScan(const AnsiString& sourceFolder, const AnsiString& outputFolder, LogSink& log,
                    const ScanOptions& options) {
    ScanOutcome outcome;
    log.Append("Verifying output folder exists...");
    if (FolderIsPresent(outputFolder)) {
        log.Append("folder exists.\r\n");
    } else {
        log.Append("did not exist.\r\n");
        log.Append("Creating output folder...");
        if (options.dryRun) {
            log.Append(kDryRunSkipped);
        } else if (CreateFolderPath(outputFolder)) {
            log.Append("created.\r\n");
        } else {
            log.Append("FAILED. Exiting scan.\r\n");
            return outcome;
        }
    }
    outcome.outputFolderReady = true;

    log.Append("Loading report file list...");
    TStringList files;
    FindFiles(&files, sourceFolder, "*.rpt", 1, 0);  // whatever it listed is used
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
        log.Append(DisplayName(path, sourceFolder.size()) +
                   " is NOT a report file. Moving file...");
        if (options.dryRun) {
            ++outcome.skipped;
            log.Append(kDryRunSkipped);
            continue;
        }
        AnsiString ending;
        try {
            ending = MoveToOutput(path, outputFolder, outcome);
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
