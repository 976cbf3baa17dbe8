// The output folder of a scan as the moves see it: its journal (MoveJournal)
// keeps other scans out and records every move before it is made. A move
// never replaces a file, and across file systems it deletes the source only
// once a whole, unchanged copy has its final name. Move may run on several
// threads at once for files whose names do not clash (ClashKey); everything
// else is for one thread at a time, while no Move runs.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/ansi_string.h"
#include "platform/file_services.h"
#include "platform/folder_handle.h"
#include "platform/stop_token.h"
#include "scan/entry_place.h"
#include "scan/log_sink.h"
#include "scan/move_journal.h"

class Quarantine {
  public:
    Quarantine() = default;
    Quarantine(const Quarantine&) = delete;
    Quarantine& operator=(const Quarantine&) = delete;

    // Opens the journal of `folder` (an existing folder) for a scan: see
    // MoveJournal::Open. False with `*error` when the folder, its lock or its
    // journal cannot be opened or written.
    bool Open(const AnsiString& folder, const NoteSink& note, AnsiString* error,
              int waitSeconds = kDefaultWaitSeconds);
    // The same for the folder `held`, which `folder` names in texts. Every
    // move, the journal and the lock then work in the held folder, wherever
    // its text leads by now.
    bool Open(const AnsiString& folder, OwnedFolder held, const NoteSink& note, AnsiString* error,
              int waitSeconds = kDefaultWaitSeconds);

    struct Moved {
        AnsiString destination;     // the full path the file now has
        bool alreadyThere = false;  // it was met in the output folder itself
        bool numbered = false;      // its own name was taken: it has a " (N)" name
    };
    // Moves the entry into the folder under its own name, or the first free
    // " (N)" name; the numbers already found taken are remembered, so that N
    // moves of one name take linear time. False with `*error` naming the path
    // at fault; the entry is then untouched. The journal records `from.path`.
    bool Move(const EntryAt& from, Moved* moved, AnsiString* error);
    bool Move(const AnsiString& path, Moved* moved, AnsiString* error);
    // What a caller that holds the entry's folder already knows of it, so
    // that the move asks the file system only for the rename.
    struct Known {
        FileStamp entry;   // StampEntry of the entry, taken just before
        FileStamp folder;  // StampFolder of the folder it lies in
    };
    bool Move(const EntryAt& from, const Known& known, Moved* moved, AnsiString* error);

    // The source folder of the scan whose moves follow, recorded in the
    // journal so that an undo can put the files back through it.
    void SetTree(const AnsiString& sourceFolder) {
        tree_ = sourceFolder;
        journal_.SetTree(sourceFolder);
    }
    // A stop requested while Open waits for the lock, or during a move to
    // another file system, ends the wait or abandons the copy (removed; the
    // source stays) with an error that ends in kStoppedReason. A rename is
    // never interrupted. Set before Open.
    void SetStop(const StopToken* stop) { stop_ = stop; }

    // Settles the originals held by this scan's moves and by earlier scans'
    // (see held_original.h), once `quiet` has passed since the last of them
    // was held or copied again: an unchanged one is removed; a changed one
    // is checked again, and a report goes back to its name while anything
    // else is copied again and waited for once more, a few times at most.
    // One note for each original that stays held and why, and for each
    // report put back. Answers how many stay held, for the next scan to
    // settle. A stop ends the wait; what is not settled stays held.
    int ReleaseHeld(std::chrono::milliseconds quiet);

    // The folder text with exactly one separator at its end.
    const AnsiString& Folder() const { return folder_; }
    // The held folder (kNoFolder before Open).
    FolderHandle Held() const { return held_.get(); }

  private:
    // Warns, once a scan for each, of what a copy could not keep.
    void WarnNotKept(const std::vector<AnsiString>& notKept);

    // Guards, while moves run side by side, the journal, the names taken,
    // the held moves and the warnings given.
    std::mutex mutex_;
    AnsiString folder_;
    OwnedFolder held_;
    FileStamp heldStamp_;  // StampFolder of held_
    NoteSink note_;
    const StopToken* stop_ = nullptr;
    std::unordered_set<AnsiString> warned_;
    MoveJournal journal_;
    std::unordered_map<AnsiString, int> nextAttempt_;  // per file name
    AnsiString tree_;
    std::vector<JournalMove> heldMoves_;  // this scan's moves whose originals are held
    std::chrono::steady_clock::time_point lastHeld_{};
    std::chrono::steady_clock::time_point openedAt_{};
};

// The file name with " (n)" inserted before its last extension (at its end
// when it has none). Trailing full stops and blanks stay at the very end and
// do not count: "trail.rpt." gives "trail (2).rpt.".
AnsiString NumberedName(const AnsiString& fileName, int n);

// The same text for any two file names whose moves could claim one name in
// any output folder: equal ignoring ASCII letter case, trailing full stops
// and blanks, and the " (n)" parts NumberedName inserts. A name with other
// than ASCII characters, or with a "~" (a short-name alias), may clash with
// any other (a system may fold or alias it in ways not told here): its key
// is kClashesWithAll (moves_in_flight.h).
AnsiString ClashKey(const AnsiString& fileName);

// `prefix` and a random suffix: a name for a copy in progress or a held
// original. Such names hold no ".rpt", so that no scan ever lists them.
AnsiString FreshName(const char* prefix);

// The name in the destination folder to try on attempt 1, 2, ...; empty when
// there is none.
using Candidates = std::function<AnsiString(int attempt)>;

// What a copy across file systems reports to, and asks of, its caller.
struct CopyHooks {
    Recorder record;
    // Receives what the copy could not keep (CopySource::NotKept) when given.
    std::vector<AnsiString>* notKept = nullptr;
    // A stop requested meanwhile abandons the copy.
    const StopToken* stop = nullptr;
    // Called once the copy is whole and checked, just before its name is
    // claimed.
    std::function<void()> beforeClaim;
    // Called on failure instead of recording the move abandoned.
    std::function<void()> abandoned;
    // MoveByCopy holds a source that no lease guards instead of deleting it.
    bool holdUnguarded = true;
};

// The copy of `from` (recorded as `move.source`) into `to` across file
// systems: made under a temporary name, flushed, checked against the source,
// given the first free candidate name from `attempt` on (`*used` gets that
// attempt), flushed again and checked once more. Every step is recorded
// before it is taken. `source` stays open on the source. On failure the copy
// is removed and the source untouched.
bool CopyAcross(JournalMove& move, CopySource& source, const EntryAt& from, const Place& to,
                const Candidates& candidate, int attempt, const CopyHooks& hooks, int* used,
                AnsiString* error);

// Moves `from` across file systems: CopyAcross, and then the source is
// deleted, or, where a writer may still have it open (CopySource::
// WritersExcluded) and `hooks.holdUnguarded` is set, held under a holding name in its own folder
// (HoldOriginal; `move.held` then names it and the move stays open). On
// failure nothing but the source remains.
bool MoveByCopy(JournalMove& move, const EntryAt& from, const Place& to,
                const Candidates& candidate, int attempt, const CopyHooks& hooks, int* used,
                AnsiString* error);

// Tells the test hook (platform/test_seams.h), if one is set, that a move reached
// `step`; for moves made outside Quarantine, such as an undo's.
void MoveStepReached(const char* step);
