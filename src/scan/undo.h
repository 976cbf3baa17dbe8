// Puts the files that the last scan into an output folder moved back where
// they came from, under that folder's lock, after settling what a crash left
// unfinished. Works from the running account's own journal of the folder
// (MoveJournal): the moves of another account's scans are that account's to
// undo. Not thread-safe; never throws (except std::bad_alloc).
#pragma once

#include "platform/ansi_string.h"
#include "platform/stop_token.h"
#include "scan/log_sink.h"
#include "scan/move_journal.h"

// Below the scan's source folder the way back is taken as the scan took it,
// one folder at a time without following a symbolic link, recreating missing
// folders; a file whose way is refused stays. A file that now stands at the
// old place is never replaced, and a file changed since its move is not
// restored; both are reported and left in the output folder. Each move back
// is journaled as a scan's move is, so that a crash during it is settled by
// the next scan or undo. One line per file goes to `report`; without a
// journal, one line says there is nothing to undo and nothing is made. With
// `dryRun`, nothing is changed and the lines say what would be done.
// A stop requested while it waits for the lock, or between two files, ends
// it there: the files not yet reached stay in the output folder.
struct UndoOutcome {
    int restored = 0;
    int left = 0;          // reported and left in the output folder
    AnsiString error;      // the journal could not be read or written
    bool stopped = false;  // `stop` was requested
};
UndoOutcome UndoLastScan(const AnsiString& folder, bool dryRun, const NoteSink& report,
                         const NoteSink& note, int waitSeconds = kDefaultWaitSeconds,
                         const StopToken* stop = nullptr);
