// The output folder of a scan as the moves see it: its journal (MoveJournal)
// keeps other scans out and records every move before it is made. A move
// never replaces a file, and across file systems it deletes the source only
// once a whole, unchanged copy has its final name. Not thread-safe.
#pragma once

#include <functional>
#include <memory>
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
    void SetTree(const AnsiString& sourceFolder) { journal_.SetTree(sourceFolder); }
    // A stop requested while Open waits for the lock, or during a move to
    // another file system, ends the wait or abandons the copy (removed; the
    // source stays) with an error that ends in kStoppedReason. A rename is
    // never interrupted. Set before Open.
    void SetStop(const StopToken* stop) { stop_ = stop; }

    // The folder text with exactly one separator at its end.
    const AnsiString& Folder() const { return folder_; }
    // The held folder (kNoFolder before Open).
    FolderHandle Held() const { return held_.get(); }

  private:
    // Warns, once a scan for each, of what a copy could not keep.
    void WarnNotKept(const std::vector<AnsiString>& notKept);

    AnsiString folder_;
    OwnedFolder held_;
    FileStamp heldStamp_;  // StampFolder of held_
    NoteSink note_;
    const StopToken* stop_ = nullptr;
    std::unordered_set<AnsiString> warned_;
    MoveJournal journal_;
    std::unordered_map<AnsiString, int> nextAttempt_;  // per file name
};

// Writes one journal line; `sync` flushes it to disk before the next step.
using Recorder = std::function<bool(const AnsiString& line, bool sync, AnsiString* error)>;
// The name in the destination folder to try on attempt 1, 2, ...; empty when
// there is none.
using Candidates = std::function<AnsiString(int attempt)>;

// Moves `from` (recorded as `move.source`) across file systems: a copy under
// a temporary name in `to`, flushed, checked against the source, given the
// first free candidate name from `attempt` on, and only then is the source
// deleted. Every step is recorded before it is taken. On failure nothing but
// the source remains. `*used` gets the attempt whose name was claimed; what
// the copy could not keep (CopySource::NotKept) is added to `*notKept` when
// it is given. A stop requested meanwhile abandons the copy.
bool MoveByCopy(JournalMove& move, const EntryAt& from, const Place& to,
                const Candidates& candidate, int attempt, const Recorder& record, int* used,
                AnsiString* error, std::vector<AnsiString>* notKept = nullptr,
                const StopToken* stop = nullptr);

// Tells the test hook (test_seams.h), if one is set, that a move reached
// `step`; for moves made outside Quarantine, such as an undo's.
void MoveStepReached(const char* step);
