// The original of a move across file systems that a writer may still have
// open. Where no read lease could be taken (the scan's account neither owns
// the file nor may ignore permissions, or the file system has no leases, as
// on a share), nothing tells whether another program still writes to the
// source once its copy is made, and deleting it then would let those writes
// land in a file nobody can reach. So the source is not deleted: it is
// renamed within its own folder to a fresh holding name (kHeldPrefix, never
// ".rpt", so no scan lists it), which a writer's open handle follows, and
// settled later:
//   - unchanged since its copy: removed (its copy has every byte);
//   - changed and now a genuine report (the product finished saving it):
//     back at its name, and the copy removed; when the name is taken
//     meanwhile it stays held and is reported;
//   - changed and still no report: copied again over its copy in the output
//     folder, and waited for once more;
//   - its copy gone from the output folder: back at its name.
// Every step is recorded in the journal before it is taken, so a crash at
// any point leaves the original held or back, never lost. Not thread-safe.
#pragma once

#include "platform/ansi_string.h"
#include "platform/file_services.h"
#include "platform/file_stamp.h"
#include "platform/stop_token.h"
#include "scan/entry_place.h"
#include "scan/move_journal.h"

// Renames `from`, whose copy has its name and was `copied` as it stands, to
// a fresh holding name in its folder: `move.held` and then its stamp after
// the rename (`move.heldStamp`) are recorded. False with `*error` when the
// name no longer leads to the copied file or cannot be renamed; `from` then
// stays as it is.
bool HoldOriginal(JournalMove& move, const EntryAt& from, const FileStamp& copied,
                  const Recorder& record, AnsiString* error);

// How settling a held original went.
struct HeldSettled {
    JournalMove::State state = JournalMove::State::kOpen;
    bool again = false;    // copied again: wait for it once more
    bool trouble = false;  // it stays held for a reason the person should know
    bool routine = true;   // `note` only says the move finished as it should
    bool notHeld = false;  // the rename to the holding name never happened
    AnsiString note;
};

// Settles the held original of `move` (see above), reached below its tree
// through `trees`; its copy lies in `output`. With `mayRemove` false an
// unchanged original stays held (the quiet period is not over). Lines are
// written through `record`; `move` is brought up to date.
HeldSettled SettleHeld(JournalMove& move, const Place& output, RecordedTrees& trees,
                       const Recorder& record, bool mayRemove, const StopToken* stop);

// An undo of `move` while its original is held: the original goes back to
// its name and the copy is removed unless it changed since. `*line` says what
// was done; false when the original stays held (its name is taken, say).
bool PutHeldBack(JournalMove& move, const Place& output, RecordedTrees& trees,
                 const Recorder& record, AnsiString* line);
