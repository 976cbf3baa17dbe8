// The record of the moves made into one output folder, kept in that folder as
// the file ".move-journal" (its name holds no ".rpt", so no scan lists it).
// Each move is written down before its destination name is claimed and marked
// done after, so that the moves a crash interrupted can be settled, and the
// moves of the last scan undone. The text is one record a line:
//
//   S <source folder>            the scan's source folder, for the moves after it
//   M <id> <same|copy> <source> <destination> <source stamp>
//   T <id> <temporary copy> [<its device> <its inode>]
//   D <id> | A <id> | U <id>     done, abandoned (the file stayed), undone
//
// fields separated by tabs, paths escaped so that any byte can appear. A
// later M or T line of the same id replaces the earlier one.
#pragma once

#include <vector>

#include "platform/ansi_string.h"
#include "platform/file_stamp.h"

inline constexpr const char* kJournalName = ".move-journal";
inline constexpr const char* kJournalHeader = "rptscan move journal 1\n";

struct JournalMove {
    enum class State { kOpen, kDone, kAbandoned, kUndone };
    int id = 0;
    bool copied = false;  // across file systems, by copy and delete
    AnsiString source;
    AnsiString destination;
    FileStamp sourceStamp;     // the source as it was before the move
    AnsiString temporary;      // copy only: the name the copy was made under
    FileStamp temporaryStamp;  // exists only once the copy was created
    State state = State::kOpen;
    AnsiString tree;  // the source folder of the scan that made the move, if known
};

// The lines that record each step; every one ends in "\n".
AnsiString JournalMoveLine(const JournalMove& move);
AnsiString JournalTemporaryLine(const JournalMove& move);
AnsiString JournalStateLine(int id, JournalMove::State state);
AnsiString JournalTreeLine(const AnsiString& sourceFolder);

// The moves a journal text records, in the order they were begun. Lines that
// cannot be read (a line cut short by a crash, say) are skipped.
std::vector<JournalMove> ParseJournal(const AnsiString& text);
