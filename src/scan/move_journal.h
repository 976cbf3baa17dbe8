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
#include "platform/folder_handle.h"
#include "platform/locked_file.h"
#include "scan/log_sink.h"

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

// The journal of one output folder, held from Open until the object goes:
// the lock that keeps other scans out of the folder, the file, the record
// of the moves being made and the settling of those a crash interrupted.
// Not thread-safe; failures answer false with "op(path): reason".
class MoveJournal {
  public:
    MoveJournal() = default;
    // Writes what is still waiting to be written.
    ~MoveJournal();
    MoveJournal(const MoveJournal&) = delete;
    MoveJournal& operator=(const MoveJournal&) = delete;

    // Takes the lock of the held output folder `output` (`folder` is its
    // text, with one separator at its end), waiting while another scan holds
    // it after one note that says so, and settles the moves that a crash left
    // unfinished, one note each.
    bool Open(FolderHandle output, const AnsiString& folder, const NoteSink& note,
              AnsiString* error);

    // The source folder of the moves that follow, so that an undo can put the
    // files back through it.
    void SetTree(const AnsiString& sourceFolder) { tree_ = sourceFolder; }

    // Gives `move` its number; the first move of a scan starts a new record,
    // the one an undo works from.
    bool Begin(JournalMove* move, AnsiString* error);
    // Appends `line`, flushed to disk with `sync`.
    bool Record(const AnsiString& line, bool sync, AnsiString* error);
    // Marks the move done with the next line written: for atomic steps, which
    // a crash leaves settled by the file itself.
    void DoneLater(int id);

    // The moves of the last record, as they stand.
    bool ReadMoves(std::vector<JournalMove>* moves, AnsiString* error);

  private:
    bool StartRecord(AnsiString* error);

    AnsiString folder_;
    FolderHandle output_ = kNoFolder;
    AnsiString tree_;
    LockedFile file_;
    AnsiString pending_;  // written with the next line
    bool recordStarted_ = false;
    bool unsettled_ = false;  // Open could not settle every interrupted move
    int nextId_ = 1;
};
