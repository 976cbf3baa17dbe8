// The record of the moves made into one output folder, so that the moves a
// crash interrupted can be settled and the last scan's moves undone.
//
// It is the running account's own: kept in the account's state folder (see
// OpenStateFolder), never in the output folder, which others may write. One
// journal per output folder, named by a hash of the folder's full path with
// links resolved, and the folder's path and identity recorded inside. The
// output folder holds only ".scan-lock", the lock that keeps two scans (or
// undos) apart, which carries nothing else. Each move is written down before
// its destination name is claimed and marked done after; the text of its
// lines is journal_format.h's.
//
// Nothing in the journal is trusted beyond what it can prove: every path it
// names is reached through folders held from the output folder or the
// recorded source folder, never elsewhere, and a file is deleted only when
// it is the very file that was copied and its copy the one this journal
// made.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ansi_string.h"
#include "platform/file_stamp.h"
#include "platform/folder_handle.h"
#include "platform/locked_file.h"
#include "platform/private_file.h"
#include "scan/entry_place.h"
#include "scan/journal_format.h"
#include "scan/log_sink.h"
#include "scan/recorded_trees.h"

inline constexpr const char* kLockName = ".scan-lock";
// The journal that earlier versions kept in the output folder itself.
inline constexpr const char* kLegacyJournalName = ".move-journal";
// How long a scan waits for another one into the same folder by default.
inline constexpr int kDefaultWaitSeconds = 600;
// The unsettled moves carried from record to record, at most.
inline constexpr std::size_t kMostCarriedMoves = 1000;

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
    // a crash leaves settled by the file itself. Several may wait.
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
