// Every seam of the program for tests and benchmarks, in one place: each lets
// a test make one step fail, pause or end the process at a chosen moment
// where the real fault or race cannot be produced on demand. Each is a
// process-wide hook that production code never sets; it is declared here,
// the lowest layer, so that every layer's tests find them all in one header,
// and defined beside the code it bends (the library named at each).
//
// A test that sets one clears it again before it ends (nullptr, -1 or false).
// Not thread safe: set them only while no other thread uses the unit.
#pragma once

#include <cstdint>

#include "platform/ansi_string.h"

// --- platform ---

// ReplaceFileContents (atomic_file.h): when set, called with the temporary
// file's path after it has been written and flushed and before the rename.
// A test may throw Exception from it (a failed step) or end the process (a
// crash at the worst moment).
using ReplaceFaultHook = void (*)(const AnsiString& tempPath);
void SetReplaceFaultHookForTesting(ReplaceFaultHook hook);

// CopySource::FillTarget (file_services.h): when set to n >= 0, every copy
// started after the call fails with an I/O error once n bytes have been
// written. -1 (the default) turns it off.
void SetCopyFaultAfterBytesForTesting(std::int64_t bytes);

// CopySource::Open (file_services.h): with `off`, no read lease is taken
// (POSIX), so that every source counts as one another program may still
// write to, as for a scan by an account that neither owns the file nor is
// root; for a benchmark of what holding such originals costs.
void SetLeaseOffForTesting(bool off);

// --- fsutil (rptscan_fsutil) ---

// TreeWalk (tree_walk.h): when set, called on the walking thread with the
// path of each folder below the root just before it is opened, after its
// parent's listing named it a folder. A test may swap the folder for a link
// there, or hold the walk to stop it mid-listing. May be set while no walk
// runs; it is read atomically.
using WalkOpenHook = void (*)(const AnsiString& folderPath);
void SetWalkOpenHookForTesting(WalkOpenHook hook);

// --- scan (rptscan_scan) ---

// The moves (quarantine.h), an undo's included: called at each step of a
// move with its name: "renaming" just before a scan's move claims its first
// name (on the thread that makes it; a test may delay it there to reorder
// moves in flight), "renamed" after a rename within one file system;
// across file systems "created" (the empty copy exists), "copied" (it is
// whole and flushed), "claimed" (it has its final name) and "source-deleted",
// or "held" where the original is kept under a holding name instead.
// A test may end the process there to crash at exactly that moment.
using MoveStepHook = void (*)(const char* step);
void SetMoveStepHookForTesting(MoveStepHook hook);

// Called with the name of each file whose check was read ahead of its move,
// on the thread that read it, right after the read: a test may change the
// file there, between the read-ahead and the move.
using ReadAheadHook = void (*)(const char* name);
void SetReadAheadHookForTesting(ReadAheadHook hook);

// The journal (move_journal.h): with `off`, the moves are made as usual and
// the lock is taken, but nothing is written to the journal (not even a new
// record). The benchmarks measure what the journal costs with it.
void SetJournalOffForTesting(bool off);
