// The record of the moves made into one output folder, so that the moves a
// crash interrupted can be settled and the last scan's moves undone.
//
// It is the running account's own: kept in the account's state folder (see
// OpenStateFolder), never in the output folder, which others may write. One
// journal per output folder, named by a hash of the folder's full path with
// links resolved, and the folder's path and identity recorded inside. The
// output folder holds only ".scan-lock", the lock that keeps two scans (or
// undos) apart, which carries nothing else. Each move is written down before
// its destination name is claimed and marked done after. The text is one
// record a line, fields separated by tabs, paths escaped so that any byte
// can appear:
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
//
// Nothing in the journal is trusted beyond what it can prove: every path it
// names is reached through folders held from the output folder or the
// recorded source folder, never elsewhere, and a file is deleted only when
// it is the very file that was copied and its copy the one this journal
// made.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/ansi_string.h"
#include "platform/file_stamp.h"
#include "platform/folder_handle.h"
#include "platform/locked_file.h"
#include "platform/private_file.h"
#include "scan/entry_place.h"
#include "scan/log_sink.h"

inline constexpr const char* kLockName = ".scan-lock";
// The journal that earlier versions kept in the output folder itself.
inline constexpr const char* kLegacyJournalName = ".move-journal";
inline constexpr const char* kTemporaryPrefix = ".partial-move-";
// The original of a move across file systems, held until no writer can be
// writing to it any more.
inline constexpr const char* kHeldPrefix = ".held-move-";
// How long a scan waits for another one into the same folder by default.
inline constexpr int kDefaultWaitSeconds = 600;
// More than any real journal in the output folder, or carried over, holds.
inline constexpr std::int64_t kMostForeignJournalBytes = std::int64_t{64} << 20;
// The unsettled moves carried from record to record, at most.
inline constexpr std::size_t kMostCarriedMoves = 1000;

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

// Reaches the folders of paths that a journal records below their scan's
// source folder: the source folder is opened once as its text leads (as the
// scan opened it), and below it one name at a time without following a
// link. A path that does not lie below its source folder by its text alone
// (no "..", ".", empty or absolute parts) is refused.
class RecordedTrees {
  public:
    enum class Result { kHeld, kMissing, kRefused };
    // The folder that holds `path`, recorded below `tree`, and the file's
    // name in it. With `create`, missing folders below `tree` are made.
    // `*why` says why on kMissing and kRefused.
    Result Reach(const AnsiString& tree, const AnsiString& path, bool create, OwnedFolder* folder,
                 AnsiString* name, AnsiString* why);

  private:
    AnsiString text_;
    AnsiString error_;
    OwnedFolder held_;
};

// The journal of one output folder, held from Open until the object goes:
// the lock that keeps other scans out of the folder, the file, the record
// of the moves being made and the settling of those a crash interrupted.
// Not thread-safe; failures answer false with "op(path): reason".
class MoveJournal {
  public:
    enum class Use {
        kScan,  // lock, make the state folder when missing, settle
        kUndo,  // only where the account has a journal of the folder: lock, settle
        kLook,  // read what there is; no lock, nothing settled or made
    };

    MoveJournal() = default;
    // Writes what is still waiting to be written.
    ~MoveJournal();
    MoveJournal(const MoveJournal&) = delete;
    MoveJournal& operator=(const MoveJournal&) = delete;

    // Opens the journal of the held output folder `output` (`folder` is its
    // text, with one separator at its end). kScan and kUndo take the lock
    // first, waiting at most `waitSeconds` while another scan holds it after
    // one note that says so, and settle the moves that a crash left
    // unfinished, one note each; an earlier version's journal in the folder
    // is settled and retired when this account wrote it, and otherwise left
    // and reported. Notes go to `note`.
    bool Open(FolderHandle output, const AnsiString& folder, Use use, const NoteSink& note,
              int waitSeconds, AnsiString* error);
    // A stop requested while Open waits for the lock or settles what a crash
    // left ends it there (what is not settled yet stays for the next scan),
    // with an error that ends in kStoppedReason. Set before Open.
    void SetStop(const StopToken* stop) {
        stop_ = stop;
        lock_.StopOn(stop);
    }
    // Whether the account has a journal of the folder (after kUndo or kLook).
    bool Found() const { return found_; }

    // The source folder of the moves that follow, so that an undo can put the
    // files back through it.
    void SetTree(const AnsiString& sourceFolder) { tree_ = sourceFolder; }

    // Gives `move` its number; the first move of a scan starts a new record,
    // the one an undo works from, carrying over only what is unsettled.
    bool Begin(JournalMove* move, AnsiString* error);
    // Gives an undo's move back its number, in the current record.
    int NextId() { return nextId_++; }
    // Appends `line`, flushed to disk with `sync`.
    bool Record(const AnsiString& line, bool sync, AnsiString* error);
    // Marks the move done with the next line written: for atomic steps, which
    // a crash leaves settled by the file itself.
    void DoneLater(int id);

    // The moves of the last record, as they stood after Open.
    std::vector<JournalMove> LastRecord() const;
    // The moves still open after Open whose originals are held.
    std::vector<JournalMove> HeldMoves() const;

  private:
    bool FindFile(bool create, bool change, AnsiString* error);
    bool ReadFile(PrivateFile& file, std::int64_t limit, JournalParser* parser, AnsiString* error);
    // An earlier version's journal in the output folder, opened when it can
    // be trusted; else said why, once.
    bool OpenLegacy(const Place& output, PrivateFile* legacy);
    void TakeLegacy(const Place& output, PrivateFile& legacy);
    void NoteForeignCopies();
    bool WriteAfresh(const std::vector<JournalMove>& record, AnsiString* error);
    AnsiString Identity() const;
    void Note(const AnsiString& line) const {
        if (note_) note_(line);
    }

    NoteSink note_;
    AnsiString folder_;
    FolderHandle output_ = kNoFolder;
    AnsiString canonical_;
    FileStamp identity_;
    AnsiString tree_;
    LockedFile lock_;
    const StopToken* stop_ = nullptr;
    OwnedFolder state_;
    AnsiString statePath_;
    AnsiString name_;  // of the journal in the state folder
    PrivateFile file_;
    bool found_ = false;
    bool carriedNoted_ = false;       // said that the carried moves are too many
    std::vector<JournalMove> moves_;  // as read and settled by Open
    std::size_t recordStart_ = 0;
    AnsiString pending_;  // written with the next line
    bool recordStarted_ = false;
    int nextId_ = 1;
};
