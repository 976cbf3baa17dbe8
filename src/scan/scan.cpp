#include "scan/scan.h"

#include <exception>

#include "fsutil/folder_reach.h"
#include "fsutil/tree_walk.h"
#include "platform/file_services.h"
#include "platform/folder_handle.h"
#include "platform/path.h"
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
AnsiString MoveToOutput(Quarantine& quarantine, const EntryAt& file, ScanOutcome& outcome) {
    Quarantine::Moved moved;
    AnsiString error;
    if (!quarantine.Move(file, &moved, &error)) {
        ++outcome.failed;
        outcome.errors.push_back(error);
        return "FAILED.\r\n";
    }
    ++outcome.moved;
    const AnsiString name = moved.destination.substr(quarantine.Folder().size());
    if (!moved.numbered) return "moved.\r\n";
    return "moved as " + PrintableText(name) + ".\r\n";
}

// The output-folder step: the folder exists (made when missing), is held,
// and its lock is held. Below the source folder it is reached from the held
// source folder without following a link. False when the scan must end
// here; the reason is in `outcome`.
bool PrepareOutput(FolderHandle source, const AnsiString& outputFolder, LogSink& log,
                   const ScanOptions& options, Quarantine& quarantine, ScanOutcome& outcome) {
    log.Append("Verifying output folder exists...");
    AnsiString error;
    const auto fail = [&] {
        log.Append("FAILED. Exiting scan.\r\n");
        outcome.errors.push_back(error);
        return false;
    };
    OwnedFolder output;
    const auto hold = [&] {
        return options.dryRun || quarantine.Open(outputFolder, std::move(output), options.note,
                                                 &error, options.waitSeconds);
    };
    switch (ReachFolder(source, outputFolder, false, &output, &error)) {
        case ReachResult::kHeld:
            if (!hold()) return fail();
            log.Append("folder exists.\r\n");
            return true;
        case ReachResult::kRefused:
            return fail();
        case ReachResult::kMissing:
            break;
    }
    log.Append("did not exist.\r\n");
    log.Append("Creating output folder...");
    if (options.dryRun) {
        log.Append(kDryRunSkipped);
        return true;
    }
    if (ReachFolder(source, outputFolder, true, &output, &error) != ReachResult::kHeld || !hold()) {
        return fail();
    }
    log.Append("created.\r\n");
    return true;
}

// The report check of a file in a held folder.
bool PassesCheck(FolderHandle folder, const char* name) {
    char header[kReportHeaderMax];
    const FileHead head = ReadFileHeadAt(folder, name, header, sizeof header);
    return head.status == HeadStatus::kRead && IsReportHeader(header, head.size);
}

// The source folder text with one separator at its end, as paths begin.
AnsiString BaseOf(const AnsiString& sourceFolder) {
    if (IsPathSeparator(sourceFolder.back())) return sourceFolder;
    return sourceFolder + kPathSeparator;
}

}  // namespace

ScanOutcome RunScan(const AnsiString& sourceFolder, const AnsiString& outputFolder, LogSink& log,
                    const ScanOptions& options) {
    ScanOutcome outcome;
    // The source folder text is resolved once; everything below it is
    // reached through this handle.
    OwnedFolder source;
    AnsiString sourceError;
    const auto openSource = [&] {
        FolderHandle folder;
        if (OpenFolder(BaseOf(sourceFolder), FolderAccess::kList, &folder, &sourceError)) {
            source.Reset(folder);
        }
    };
    if (!sourceFolder.empty()) openSource();
    Quarantine quarantine;
    if (!PrepareOutput(source.get(), outputFolder, log, options, quarantine, outcome)) {
        return outcome;
    }
    outcome.outputFolderReady = true;
    if (!sourceFolder.empty()) quarantine.SetTree(BaseOf(sourceFolder));

    log.Append("Loading report file list...");
    TreeWalk walk;
    if (!sourceFolder.empty()) {
        // The output step may have made the source folder.
        if (!source.held()) openSource();
        if (source.held()) {
            TreeWalk::Options walkOptions;
            walkOptions.key = MatchKeyOf("*.rpt");
            walkOptions.judge = PassesCheck;
            walkOptions.threads = options.jobs;
            walkOptions.holdFoldersOfFailures = !options.dryRun;
            walk.Run(std::move(source), BaseOf(sourceFolder), walkOptions);
        } else {
            outcome.unlisted.push_back(sourceError);
        }
    }
    // Whatever it listed is used; the folders it could not list are reported.
    for (AnsiString& folder : walk.Unlisted()) outcome.unlisted.push_back(std::move(folder));
    outcome.listed = static_cast<int>(walk.Listed());
    if (outcome.listed == 0) {
        log.Append("no report files found.\r\n");
        return outcome;
    }
    log.Append(IntToStr(outcome.listed) + " report" + (outcome.listed == 1 ? " file" : " files") +
               " found.\r\n");
    log.Append("Scanning report files...\r\n");

    walk.ForEach([&](const TreeWalk::File& file) {
        if (file.passed) return;
        FolderHandle folder = kNoFolder;
        AnsiString error;
        const bool reached = !options.dryRun && walk.FolderOf(file, &folder, &error);
        // Checked again just before its move: a report saved since the walk
        // judged it stays where it is.
        if (reached && PassesCheck(folder, file.name)) return;
        const AnsiString path = walk.PathOf(file);
        log.Append(PrintableText(DisplayName(path, sourceFolder.size())) +
                   " is NOT a report file. Moving file...");
        if (options.dryRun) {
            ++outcome.skipped;
            log.Append(kDryRunSkipped);
            return;
        }
        AnsiString ending;
        try {
            if (reached) {
                ending = MoveToOutput(quarantine, EntryAt{folder, file.name, path}, outcome);
            } else {
                ++outcome.failed;
                outcome.errors.push_back(error);
                ending = "FAILED.\r\n";
            }
        } catch (const std::exception& e) {
            ++outcome.failed;
            outcome.errors.push_back("move(" + path + "): " + e.what());
            ending = "FAILED.\r\n";
        }
        log.Append(ending);
    });
    log.Append("Report file scan complete.\r\n");
    return outcome;
}
