// The move journal's text (see move_journal.h for what the journal is and
// who may write it): one record a line, fields separated by tabs, paths
// escaped so that any byte can appear, and its reader. Pure text: nothing
// here touches a file.
//
//   rptscan move journal 2
//   O <output folder> <device> <folder number>   whose journal this is
//   C                     the moves that earlier scans left unsettled follow
//   R                     the last moving scan's record follows
//   S <source folder>     the scan's source folder, for the moves after it
//   M <id> <kind> <source> <destination> <source stamp> [<id undone>]
//   T <id> <temporary copy> [<its device> <its file number>]
//   H <id> <held original> [<its stamp after the rename>]
//   D <id> | A <id> | U <id>     done, abandoned (the file stayed), undone
//
// The kinds are "same" (a rename), "copy" (across file systems), and "back"
// and "backcopy" for an undo's move of the file back, which names the move
// it undoes. A later M, T or H line of the same id replaces the earlier one.
//
// A copy whose source no write lease guarded (see CopySource) does not
// delete the source once the copy has its name: the source is renamed in its
// own folder to a holding name (kHeldPrefix, no ".rpt"), recorded first by an
// H line without a stamp and then with one, and stays open in the journal
// until it is settled (see held_original.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ansi_string.h"
#include "platform/file_stamp.h"

// The names of the entries a move makes in a folder while it is under way.
inline constexpr const char* kTemporaryPrefix = ".partial-move-";
// The original of a move across file systems, held until no writer can be
// writing to it any more.
inline constexpr const char* kHeldPrefix = ".held-move-";
// More than any real journal in the output folder, or carried over, holds.
inline constexpr std::int64_t kMostForeignJournalBytes = std::int64_t{64} << 20;

struct JournalMove {
    enum class State { kOpen, kDone, kAbandoned, kUndone };
    int id = 0;
    bool copied = false;  // across file systems, by copy and delete
    bool back = false;    // an undo's move from the output folder back to the source
    int undoes = 0;       // back: the id of the move it undoes
    AnsiString source;
    AnsiString destination;
    FileStamp sourceStamp;     // the source as it was before the move
    AnsiString temporary;      // copy only: the name the copy was made under
    FileStamp temporaryStamp;  // exists only once the copy was created
    State state = State::kOpen;
    AnsiString tree;      // the source folder of the scan that made the move
    AnsiString held;      // copy only: the holding name its original was given
    FileStamp heldStamp;  // the held original just after that rename, once known
};

// Writes one journal line; `sync` flushes it to disk before the next step.
using Recorder = std::function<bool(const AnsiString& line, bool sync, AnsiString* error)>;

// The lines that record each step; every one ends in "\n".
AnsiString JournalMoveLine(const JournalMove& move);
AnsiString JournalTemporaryLine(const JournalMove& move);
AnsiString JournalHeldLine(const JournalMove& move);
AnsiString JournalStateLine(int id, JournalMove::State state);
AnsiString JournalTreeLine(const AnsiString& sourceFolder);
// The O line: the output folder's full path and identity.
AnsiString JournalOriginLine(const AnsiString& folder, const FileStamp& identity);
// The lines that bring one move into a journal written afresh, after the
// tree line when its tree differs from `*tree`.
AnsiString JournalMoveLines(const JournalMove& move, AnsiString* tree);

// Reads a journal line by line. Lines that cannot be read (a line cut short
// by a crash, say, or one longer than any real line) are skipped.
class JournalParser {
  public:
    // The next line, without its end.
    void Line(std::string_view line);
    // The size of the next line with its end, whether it is read or skipped:
    // the moves carried over are not kept once they take more than
    // kMostForeignJournalBytes, more than any real journal carries.
    void Bytes(std::size_t size);
    bool CarriedTooLarge() const { return carriedTooLarge_; }
    // The first line, as read.
    const AnsiString& Header() const { return header_; }
    // The O line: the output folder's path and identity (exists false when
    // there was none).
    const AnsiString& Origin() const { return origin_; }
    const FileStamp& OriginStamp() const { return originStamp_; }
    // Every move, in the order they were begun, and where the last record
    // begins among them.
    std::vector<JournalMove>& Moves() { return moves_; }
    std::size_t RecordStart() const { return recordStart_; }

  private:
    AnsiString header_;
    bool first_ = true;
    AnsiString origin_;
    FileStamp originStamp_;
    AnsiString tree_;
    std::vector<JournalMove> moves_;
    std::vector<std::pair<int, std::size_t>> index_;  // id -> place in moves_, sorted
    std::size_t recordStart_ = 0;
    bool inRecord_ = false;
    std::int64_t carriedBytes_ = 0;
    bool carriedTooLarge_ = false;
};
