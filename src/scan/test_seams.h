// Seams for tests and benchmarks of the moves: a hook at each step of a move,
// where a test may end the process to crash at exactly that moment, a hook
// after each read-ahead, and a switch that leaves the journal out to measure what it costs.
// Production code never sets them. Not thread safe: set them only while no scan runs.
#pragma once

// Called at each step of a move with its name: "renamed" after a rename
// within one file system; across file systems "created" (the empty copy
// exists), "copied" (it is whole and flushed), "claimed" (it has its final
// name) and "source-deleted". An undo's move back reaches the same steps.
using MoveStepHook = void (*)(const char* step);
void SetMoveStepHookForTesting(MoveStepHook hook);

// Called with the name of each file whose check was read ahead of its move,
// on the thread that read it, right after the read: a test may change the
// file there, between the read-ahead and the move.
using ReadAheadHook = void (*)(const char* name);
void SetReadAheadHookForTesting(ReadAheadHook hook);

// With `off`, the moves are made as usual and the lock is taken, but nothing
// is written to the journal (not even a new record).
void SetJournalOffForTesting(bool off);
