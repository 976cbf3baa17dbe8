// The output folder of a scan as the moves see it: one scan at a time holds
// its lock, the moves into it are recorded in its journal, and the moves a
// crash left unfinished are settled before any new one. A move never
// replaces a file, and across file systems it deletes the source only once
// a whole, unchanged copy has its final name. Not thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <unordered_map>

#include "platform/ansi_string.h"
#include "platform/file_services.h"
#include "platform/folder_handle.h"
#include "platform/locked_file.h"
#include "platform/stop_token.h"
#include "scan/move_journal.h"

// Receives the lines meant for the person running the tool but not for the
// scan log (standard error in both programs).
using NoteSink = std::function<void(const AnsiString& line)>;

class Quarantine {
  public:
    Quarantine() = default;
    ~Quarantine();
    Quarantine(const Quarantine&) = delete;
    Quarantine& operator=(const Quarantine&) = delete;

    // Takes the lock of `folder` (an existing folder), waiting while another
    // scan holds it after one note that says so, and settles the moves that
    // a crash left unfinished, one note each. False with `*error` when the
    // folder or its journal cannot be opened or written.
    bool Open(const AnsiString& folder, const NoteSink& note, AnsiString* error);
    // The same for the folder `held`, which `folder` names in texts. Every
    // move, the journal and the lock then work in the held folder, wherever
    // its text leads by now.
    bool Open(const AnsiString& folder, OwnedFolder held, const NoteSink& note, AnsiString* error);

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

    // The source folder of the scan whose moves follow, recorded in the
    // journal so that an undo can put the files back through it.
    void SetTree(const AnsiString& sourceFolder) { tree_ = sourceFolder; }
    // A stop requested while Open waits for the lock, or during a move to
    // another file system, ends the wait or abandons the copy (removed; the
    // source stays) with an error that ends in kStoppedReason. A rename is
    // never interrupted. Set before Open.
    void SetStop(const StopToken* stop) { stop_ = stop; }

    // The folder text with exactly one separator at its end.
    const AnsiString& Folder() const { return folder_; }
    // The held folder (kNoFolder before Open).
    FolderHandle Held() const { return held_.get(); }

    // The moves the journal records (after Open: none left unsettled unless
    // settling failed), and a line appended to it, flushed with `sync`.
    bool ReadMoves(std::vector<JournalMove>* moves, AnsiString* error);
    bool Record(const AnsiString& line, bool sync, AnsiString* error);

  private:
    bool StartGeneration(AnsiString* error);
    AnsiString TreeLine() const;
    AnsiString folder_;
    OwnedFolder held_;
    AnsiString tree_;
    const StopToken* stop_ = nullptr;
    LockedFile journal_;
    AnsiString pendingDone_;  // written with the next line
    bool generationStarted_ = false;
    bool unsettled_ = false;  // Open could not settle every interrupted move
    int nextId_ = 1;
    std::unordered_map<AnsiString, int> nextAttempt_;  // per file name
};

// Puts the files that the last scan into `folder` moved back where they came
// from, recreating missing folders. Below the scan's source folder the way
// back is taken as the scan took it, one folder at a time without following a
// symbolic link; a file whose way is refused stays. A file that now stands at
// the old place is never replaced, and a file changed since its move is not
// restored; both are reported and left in the output folder. One line per file goes to `report`.
// With `dryRun`, nothing is changed and the lines say what would be done.
struct UndoOutcome {
    int restored = 0;
    int left = 0;          // reported and left in the output folder
    AnsiString error;      // the journal could not be read or written
    bool stopped = false;  // `stop` was requested; the files not yet reached stay
};
UndoOutcome UndoLastScan(const AnsiString& folder, bool dryRun, const NoteSink& report,
                         const NoteSink& note, const StopToken* stop = nullptr);
