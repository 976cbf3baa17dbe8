#include "scan/scan.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>

#include "fsutil/folder_reach.h"
#include "fsutil/tree_walk.h"
#include "platform/file_services.h"
#include "platform/folder_handle.h"
#include "platform/os_error.h"
#include "platform/path.h"
#include "platform/test_seams.h"
#include "scan/entry_place.h"
#include "scan/log_text.h"
#include "scan/moves_in_flight.h"
#include "scan/quarantine.h"
#include "scan/report_check.h"

namespace {

std::atomic<ReadAheadHook> g_readAheadHook{nullptr};

constexpr const char* kDryRunSkipped = "skipped (dry run).\r\n";
constexpr const char* kStopped = "stopped.\r\n";
constexpr const char* kScanStopped = "Report file scan stopped.\r\n";
// The re-checks read ahead of the moves: a few files are enough to keep the
// moves from waiting for a share's reads.
constexpr int kReadAheadThreads = 4;
constexpr int kReadAheadWindow = 16;

bool EndsWith(const AnsiString& text, std::string_view end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// `path` without its first length-1 characters: it keeps the last character
// of the source folder text.
AnsiString DisplayName(const AnsiString& path, std::size_t sourceLength) {
    const std::size_t start = sourceLength == 0 ? 0 : sourceLength - 1;
    return start >= path.size() ? AnsiString() : path.substr(start);
}

// Moves one failing file into the output folder and answers the end of its
// log line.
AnsiString MoveToOutput(Quarantine& quarantine, const EntryAt& file, const Quarantine::Known& known,
                        const ScanOptions& options, ScanOutcome& outcome) {
    Quarantine::Moved moved;
    AnsiString error;
    if (!quarantine.Move(file, known, &moved, &error)) {
        // A copy abandoned on a stop request: the file stays where it was.
        if (StopRequested(options.stop) && EndsWith(error, kStoppedReason)) {
            outcome.stopped = true;
            return kStopped;
        }
        ++outcome.failed;
        outcome.errors.push_back(error);
        return "FAILED.\r\n";
    }
    ++outcome.moved;
    if (options.progress) ++options.progress->filesMoved;
    const AnsiString name = moved.destination.substr(quarantine.Folder().size());
    if (!moved.numbered) return "moved.\r\n";
    return "moved as " + PrintableText(name) + ".\r\n";
}

// What the re-check and move of one failing file leave for the log and the
// outcome, handed from the thread that made the move to the scan's.
struct FileDone {
    AnsiString line;   // the log line, or its end when its head is written
    ScanOutcome part;  // the counts and reasons it adds
};

void Merge(ScanOutcome& outcome, ScanOutcome& part) {
    outcome.moved += part.moved;
    outcome.failed += part.failed;
    outcome.skipped += part.skipped;
    outcome.unchecked += part.unchecked;
    outcome.stopped = outcome.stopped || part.stopped;
    for (AnsiString& error : part.errors) outcome.errors.push_back(std::move(error));
}

// A file that could not be checked for a reason of the moment.
void Unchecked(FileDone& done, const AnsiString& path, const AnsiString& shown, int code) {
    ++done.part.unchecked;
    done.part.errors.push_back(OsErrorText("read", path, code));
    done.line = shown + " could not be checked...FAILED.\r\n";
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
        // Stopped while waiting for another scan's lock.
        if (StopRequested(options.stop) && EndsWith(error, kStoppedReason)) {
            outcome.stopped = true;
            log.Append(kStopped);
            log.Append(kScanStopped);
            return false;
        }
        outcome.errors.push_back(error);
        log.Append("FAILED. Exiting scan.\r\n");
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

using Verdict = TreeWalk::Verdict;

// The report check of a file in a held folder. A file that cannot be read
// for a lasting reason (no permission, say) is no report; one that cannot be
// read just now is not judged at all.
TreeWalk::Judgement CheckFile(FolderHandle folder, const char* name) {
    char header[kReportHeaderMax];
    const FileHead head = ReadFileHeadAt(folder, name, header, sizeof header);
    switch (head.status) {
        case HeadStatus::kRead:
            return {IsReportHeader(header, head.size) ? Verdict::kPasses : Verdict::kFails, 0,
                    head.stamp};
        case HeadStatus::kNotAFile:
        case HeadStatus::kCannotOpen:
            break;
        case HeadStatus::kNotNow:
            return {Verdict::kUnchecked, head.code, {}};
    }
    return {Verdict::kFails, head.code, {}};
}

// The check once more, just before a move, with the walk's idle handles
// given back when no descriptor was left for it.
TreeWalk::Judgement CheckAgain(TreeWalk& walk, FolderHandle folder, const char* name) {
    for (;;) {
        const TreeWalk::Judgement judged = CheckFile(folder, name);
        if (judged.verdict != Verdict::kUnchecked ||
            ErrorKindOf(judged.code) != ErrorKind::kOutOfHandles || !walk.GiveBackHandles()) {
            return judged;
        }
    }
}

// The check once more, just before the move of a file the walk failed, and
// `*stamp` the entry's stamp (StampEntry) as the move finds it. The check
// read ahead stands while the entry is still the very version it read; a
// file changed since (or a link, whose stamp is not its target's) is checked
// again here.
TreeWalk::Judgement CheckBeforeMove(TreeWalk& walk, const TreeWalk::File& file, FolderHandle folder,
                                    FileStamp* stamp) {
    const EntryAt entry{folder, file.name, AnsiString()};
    if (file.ahead && file.ahead->verdict != Verdict::kUnchecked) {
        *stamp = StampEntry(entry);
        if (SameVersion(*stamp, file.ahead->stamp)) return *file.ahead;
    }
    const TreeWalk::Judgement judged = CheckAgain(walk, folder, file.name);
    *stamp = StampEntry(entry);
    return judged;
}

// Passes the log on and remembers whether a line is in progress, so that a
// scan that ends unexpectedly can end that line; after each line it hands
// the reasons recorded meanwhile to the caller that wants them in the log.
class LineTracker : public LogSink {
  public:
    LineTracker(LogSink& log, const ScanOutcome& outcome, const NoteSink& reasons)
        : log_(log), outcome_(outcome), reasons_(reasons) {}
    void Append(const AnsiString& text) override {
        log_.Append(text);
        if (text.empty()) return;
        midLine_ = !EndsLine(text);
        if (!midLine_) PassReasons();
    }
    bool MidLine() const { return midLine_; }
    void PassReasons() {
        if (!reasons_) return;
        for (; errors_ < outcome_.errors.size(); ++errors_) reasons_(outcome_.errors[errors_]);
        for (; unlisted_ < outcome_.unlisted.size(); ++unlisted_) {
            reasons_(NotSearchedNote(outcome_.unlisted[unlisted_]));
        }
    }

  private:
    LogSink& log_;
    const ScanOutcome& outcome_;
    const NoteSink& reasons_;
    bool midLine_ = false;
    std::size_t errors_ = 0;
    std::size_t unlisted_ = 0;
};

void Scan(const AnsiString& sourceFolder, const AnsiString& outputFolder, LogSink& log,
          const ScanOptions& options, ScanOutcome& outcome) {
    // The source folder text is resolved once; everything below it is
    // reached through this handle.
    OwnedFolder source;
    AnsiString sourceError;
    const auto openSource = [&] {
        FolderHandle folder;
        if (OpenFolder(WithSeparator(sourceFolder), FolderAccess::kList, &folder, &sourceError)) {
            source.Reset(folder);
        }
    };
    if (options.source && options.source->held()) {
        source = std::move(*options.source);
    } else if (!sourceFolder.empty()) {
        openSource();
    }
    Quarantine quarantine;
    quarantine.SetStop(options.stop);
    if (!PrepareOutput(source.get(), outputFolder, log, options, quarantine, outcome)) return;
    outcome.outputFolderReady = true;
    if (!sourceFolder.empty()) quarantine.SetTree(WithSeparator(sourceFolder));

    log.Append("Loading report file list...");
    TreeWalk walk;
    if (!sourceFolder.empty()) {
        // The output step may have made the source folder.
        if (!source.held()) openSource();
        if (source.held()) {
            TreeWalk::Options walkOptions;
            walkOptions.key = MatchKeyOf("*.rpt");
            walkOptions.judge = CheckFile;
            walkOptions.threads = options.jobs;
            walkOptions.holdFoldersOfFailures = !options.dryRun;
            walkOptions.stop = options.stop;
            if (ScanProgress* progress = options.progress) {
                walkOptions.folderListed = [progress](std::size_t files) {
                    ++progress->foldersListed;
                    progress->filesFound += files;
                };
            }
            walk.Run(std::move(source), WithSeparator(sourceFolder), walkOptions);
            if (walk.Threads() == 1 && options.jobs > 1 && options.note) {
                options.note("no thread could be started besides this one (" +
                             walk.ThreadProblem() + "); the scan goes on with one");
            }
        } else {
            outcome.unlisted.push_back(sourceError);
        }
    }
    if (StopRequested(options.stop)) {
        outcome.stopped = true;
        log.Append(kStopped);
        log.Append(kScanStopped);
        return;
    }
    if (options.progress) options.progress->listing = false;
    // Whatever it listed is used; the folders it could not list are reported.
    for (AnsiString& folder : walk.Unlisted()) outcome.unlisted.push_back(std::move(folder));
    outcome.listed = static_cast<int>(walk.Listed());
    if (outcome.listed == 0) {
        if (!options.dryRun) outcome.held = quarantine.ReleaseHeld(options.heldQuiet);
        log.Append("no report files found.\r\n");
        return;
    }
    log.Append(IntToStr(outcome.listed) + " report" + (outcome.listed == 1 ? " file" : " files") +
               " found.\r\n");
    log.Append("Scanning report files...\r\n");

    // The re-checks of the files ahead are read while the ones before them
    // move; one thread reads none ahead.
    TreeWalk::ReadAhead ahead;
    if (!options.dryRun && options.jobs > 1) {
        ahead.judge = [](FolderHandle folder, const char* name) {
            const TreeWalk::Judgement judged = CheckFile(folder, name);
            if (const ReadAheadHook hook = g_readAheadHook.load()) hook(name);
            return judged;
        };
        ahead.threads = std::min(options.jobs - 1, kReadAheadThreads);
        ahead.window = kReadAheadWindow;
        ahead.stop = options.stop;
    }
    // The moves run side by side, a few at once, their lines in order, as
    // many as the walk had threads: a move in flight holds descriptors as a
    // walk thread does (its folder, its file, a copy's two ends), and a walk
    // the descriptor limit kept to one thread leaves none to spare. One
    // thread makes them one by one, each line begun before its move.
    MovesInFlight moves(options.dryRun ? 0
                                       : std::min({options.jobs, walk.Threads(), kMovesInFlight}));
    const bool streaming = moves.Threads() == 0;
    const auto finishing = [&](const std::shared_ptr<FileDone>& done) {
        return [&outcome, &log, &options, done] {
            Merge(outcome, done->part);
            if (!done->line.empty()) log.Append(done->line);
            if (options.progress) ++options.progress->filesChecked;
        };
    };
    walk.ForEach(
        [&](const TreeWalk::File& file) {
            // A stop takes effect between two files.
            if (outcome.stopped || (outcome.stopped = StopRequested(options.stop))) return;
            if (file.verdict == Verdict::kPasses) {
                if (options.progress) ++options.progress->filesChecked;
                return;
            }
            auto done = std::make_shared<FileDone>();
            const AnsiString path = walk.PathOf(file);
            const AnsiString shown = PrintableText(DisplayName(path, sourceFolder.size()));
            if (file.verdict == Verdict::kUnchecked) {
                Unchecked(*done, path, shown, file.code);
                return moves.Add({}, nullptr, finishing(done));
            }
            const AnsiString head = shown + " is NOT a report file. Moving file...";
            FolderHandle folder = kNoFolder;
            AnsiString error;
            if (options.dryRun || !walk.FolderOf(file, &folder, &error)) {
                done->line = head;
                if (options.dryRun) {
                    ++done->part.skipped;
                    done->line += kDryRunSkipped;
                } else {
                    ++done->part.failed;
                    done->part.errors.push_back(error);
                    done->line += "FAILED.\r\n";
                }
                return moves.Add({}, nullptr, finishing(done));
            }
            Quarantine::Known known;
            known.folder = walk.FolderIdentity(file);
            std::optional<TreeWalk::Judgement> ahead;
            if (file.ahead) ahead = *file.ahead;
            auto kept = std::make_shared<TreeWalk::Kept>(walk.Keep(file));
            const AnsiString name = file.name;
            const auto work = [&walk, &quarantine, &options, &log, streaming, done, kept, name,
                               path, shown, head, known, ahead]() mutable {
                // A stop leaves the moves not yet begun untouched.
                if (StopRequested(options.stop)) {
                    done->part.stopped = true;
                    return;
                }
                const FolderHandle held = kept->handle();
                TreeWalk::File again{nullptr, name.c_str(), Verdict::kFails, 0,
                                     ahead ? &*ahead : nullptr};
                // Checked again just before its move: a report saved since
                // the walk judged it stays where it is.
                const TreeWalk::Judgement judged = CheckBeforeMove(walk, again, held, &known.entry);
                if (judged.verdict == Verdict::kPasses) return;
                if (judged.verdict == Verdict::kUnchecked) {
                    return Unchecked(*done, path, shown, judged.code);
                }
                if (streaming) {
                    log.Append(head);
                } else {
                    done->line = head;
                }
                AnsiString ending;
                try {
                    ending = MoveToOutput(quarantine, EntryAt{held, name, path}, known, options,
                                          done->part);
                } catch (const std::exception& e) {
                    ++done->part.failed;
                    done->part.errors.push_back("move(" + path + "): " + e.what());
                    ending = "FAILED.\r\n";
                }
                done->line += ending;
            };
            moves.Add(ClashKey(FileNameOf(name)), work, finishing(done));
        },
        ahead);
    moves.Drain();
    // Before the last line: a scan is complete once nothing it moved can
    // still be written to where nobody looks.
    if (!options.dryRun) outcome.held = quarantine.ReleaseHeld(options.heldQuiet);
    log.Append(outcome.stopped ? kScanStopped : "Report file scan complete.\r\n");
}

}  // namespace

void SetReadAheadHookForTesting(ReadAheadHook hook) {
    g_readAheadHook = hook;
}

ScanOutcome RunScan(const AnsiString& sourceFolder, const AnsiString& outputFolder, LogSink& log,
                    const ScanOptions& options) {
    ScanOutcome outcome;
    LineTracker tracked(log, outcome, options.reasons);
    AnsiString reason;
    try {
        Scan(sourceFolder, outputFolder, tracked, options, outcome);
        return outcome;
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
        reason = "an unexpected error";
    }
    // Whatever went wrong ends the scan here, never the program.
    outcome.aborted = true;
    try {
        outcome.errors.push_back("scan(" + sourceFolder + "): " + reason);
        if (tracked.MidLine()) {
            tracked.Append("FAILED.\r\n");
        } else {
            tracked.PassReasons();
        }
    } catch (...) {
    }
    return outcome;
}
