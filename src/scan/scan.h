// One complete scan: make sure the output folder exists and hold its lock,
// list every file whose name contains ".rpt" below the source folder, and move
// each one that is not a genuine report into the output folder, recording the
// moves in its journal. Every step is written to the log; nothing is thrown.
// A move never replaces or destroys an existing file.
//
// The scan never reaches outside the source folder it was given, even while
// others change the tree: both folder texts are resolved once, everything
// below the source folder is reached from the folder above it without
// following a symbolic link (an output folder below the source folder too),
// and each file is checked and moved through its folder's handle.
#pragma once

#include <chrono>
#include <vector>

#include "platform/ansi_string.h"
#include "platform/folder_handle.h"
#include "platform/stop_token.h"
#include "scan/log_sink.h"
#include "scan/move_journal.h"
#include "scan/scan_progress.h"

// A scan mostly waits for the file system, so its threads are sized for
// requests in flight, not for cores: 32 cost nothing on a warm cache and
// overlap the waits of a cold disk or a network share.
inline constexpr int kDefaultScanJobs = 32;
inline constexpr int kMostScanJobs = 1024;
// Longer than a program that saves a report pauses between two writes.
inline constexpr std::chrono::milliseconds kHeldQuiet{2000};

struct ScanOptions {
    // Create and move nothing; log what would be done. No lock is taken.
    bool dryRun = false;
    // Lines for the person running the scan that are not part of its log:
    // waiting for another scan into the same output folder, and each move an
    // earlier crash left unfinished and this scan settled.
    NoteSink note;
    // Threads that list the folders and check the files; with more than one,
    // the checks are read ahead and a few moves run at once (see
    // moves_in_flight.h). The log and the moves are the same for any number.
    int jobs = kDefaultScanJobs;
    // How long to wait for another scan into the same output folder before
    // the scan fails at the output step.
    int waitSeconds = kDefaultWaitSeconds;
    // When set, receives right after each line of the log the reasons its
    // steps failed (the texts of ScanOutcome's `errors`, then each folder of
    // `unlisted` as NotSearchedNote gives it), for a caller that shows them in
    // the log itself.
    NoteSink reasons = {};
    // When requested, the scan ends at its next check: a listing or the wait
    // for the output folder's lock at once, the moves after those in flight
    // (kMovesInFlight at most, the file in hand with one thread; each moved
    // completely or left untouched; a copy to another file system is
    // abandoned and removed). The log then ends "Report file scan stopped."
    const StopToken* stop = nullptr;
    // When set, kept up to date as the scan goes.
    ScanProgress* progress = nullptr;
    // How long the originals of moves to another file system that no lease
    // guarded (a writer may still have them open) must stay unchanged
    // before the end of the scan removes them; see held_original.h.
    std::chrono::milliseconds heldQuiet = kHeldQuiet;
    // The source folder as OpenScanSource opened it, for a caller that
    // checked it before the scan: the scan takes the handle over (leaving
    // this one empty) and lists that very folder instead of opening the
    // folder text again. It must be the folder that `sourceFolder` names.
    OwnedFolder* source = nullptr;
};

// What happened, for callers that need an exit status. The window ignores it.
struct ScanOutcome {
    bool outputFolderReady = false;  // false: the scan ended at the output-folder step
    int listed = 0;
    int moved = 0;  // including files found already in place
    int failed = 0;
    int skipped = 0;  // dry run: files that would have been moved
    // Files that could not be checked for a reason of the moment (out of
    // descriptors or memory, an I/O error, held by another program): left
    // where they are, each with its reason in `errors`.
    int unchecked = 0;
    // The scan ended early on an unexpected error (out of memory, say); its
    // reason is the last of `errors`.
    bool aborted = false;
    // The scan ended on a stop request.
    bool stopped = false;
    // Files moved to another file system whose originals stay held under a
    // hidden name in their folder for a later scan to settle: still being
    // written, or unable to go back to a taken name. Each has a note.
    int held = 0;
    // Why the output step, each failed move or each unchecked file failed
    // ("op(path): reason"), in log order. The log itself only says "FAILED.".
    std::vector<AnsiString> errors;
    // The folders below the source folder that could not be listed, with the
    // reason; their files were not checked.
    std::vector<AnsiString> unlisted;
};

// The line that reports a folder of ScanOutcome's `unlisted`.
inline AnsiString NotSearchedNote(const AnsiString& folder) {
    return "not searched: " + folder;
}

// Opens the source folder for listing as a scan does, for a caller that must
// refuse a tree that cannot be scanned before anything is made (the command:
// no output folder for a missing source). On failure answers false and
// `*problem` says why ("the source folder text is empty", or "the source
// folder cannot be searched: " and the system's "op(path): reason"). Pass
// the folder on through ScanOptions::source.
bool OpenScanSource(const AnsiString& sourceFolder, OwnedFolder* folder, AnsiString* problem);

ScanOutcome RunScan(const AnsiString& sourceFolder, const AnsiString& outputFolder, LogSink& log,
                    const ScanOptions& options = {});
