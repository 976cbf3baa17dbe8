/*
 * Undoes the last scan recorded in an output folder's journal. UndoLastScan opens the folder and
 * its journal, then walks the last record, sending each finished move to Undoer::Undo and each
 * move whose original is still held to Undoer::PutBack. Undo reaches the old place through
 * RecordedTrees and checks with WhyNotRestorable that the moved file is unchanged and its old name
 * is free. MoveBack then journals a reverse move and renames the file back, or copies it back
 * across file systems. A null journal in Undoer means a dry run: counts and lines are produced but
 * nothing is touched.
 */
#include "scan/undo.h"

#include "platform/file_services.h"
#include "scan/entry_place.h"
#include "scan/held_original.h"
#include "scan/move_journal.h"
#include "scan/quarantine.h"

namespace {

// Why the file a move put at `move.destination` in `output` cannot go back,
// or empty. `atSource` is what stands at its old place now.
AnsiString WhyNotRestorable(const JournalMove& move, const Place& output,
                            const FileStamp& atSource) {
    const FileStamp now = StampEntry(output.Entry(FileNameOf(move.destination)));
    // A move by copy is compared with the stamp of the temporary it was copied into, a rename with
    // the stamp of the source itself.
    const FileStamp& moved = move.copied ? move.temporaryStamp : move.sourceStamp;
    if (!now.exists) return move.destination + " is no longer in the output folder";
    // Any difference in identity, size or modification time counts as a change, so a file edited
    // in the output folder stays there.
    if (!SameFile(now, moved) || now.size != move.sourceStamp.size ||
        now.mtimeNs != move.sourceStamp.mtimeNs) {
        return move.destination + " changed since it was moved; it stays in the output folder";
    }
    // This is tested after the change test, so a changed file is reported as changed even when its
    // old name is also taken.
    if (atSource.exists) {
        return "a file stands at " + move.source + " again; " + move.destination +
               " stays in the output folder";
    }
    return {};
}

// Holds what one undo shares across its moves: the output place, the journal (null for a dry run),
// the outcome counters, one RecordedTrees for every move, and the last tree line written.
class Undoer {
  public:
    Undoer(const Place& output, MoveJournal* journal, const NoteSink& report, UndoOutcome& outcome,
           const StopToken* stop)
        : output_(output), journal_(journal), report_(report), outcome_(outcome), stop_(stop) {}

    // Puts one move's file back (with no journal: says what it would do).
    void Undo(const JournalMove& move) {
        OwnedFolder folder;
        AnsiString name;
        AnsiString why;
        // Missing folders are made only for a file that goes back.
        RecordedTrees::Result reached =
            trees_.Reach(move.tree, move.source, false, &folder, &name, &why);
        if (reached == RecordedTrees::Result::kRefused) {
            return Left(move.source + ": not restored: " + why);
        }
        // With no folder held, an empty stamp stands for nothing at the old place.
        const FileStamp atSource =
            folder.held() ? StampEntry(EntryAt{folder.get(), name, move.source}) : FileStamp{};
        why = WhyNotRestorable(move, output_, atSource);
        if (!why.empty()) return Left(why);
        // In a dry run, a move that passes both checks is counted as restored without creating
        // folders or moving anything.
        if (journal_ == nullptr) {
            ++outcome_.restored;
            report_(move.source + ": would be restored from " + move.destination);
            return;
        }
        if (reached == RecordedTrees::Result::kMissing) {
            reached = trees_.Reach(move.tree, move.source, true, &folder, &name, &why);
            if (reached != RecordedTrees::Result::kHeld) {
                return Left(move.source + ": not restored: " + why);
            }
        }
        AnsiString error;
        // The move back goes to the old name through the reached folder's handle, so it never
        // leaves the tree the scan walked.
        if (!MoveBack(move, folder.get(), EntryAt{folder.get(), name, move.source}, &error)) {
            return Left(move.source + ": not restored: " + error);
        }
        ++outcome_.restored;
        report_(move.source + ": restored from " + move.destination);
    }

    // A move whose original is still held: the original goes back.
    void PutBack(JournalMove& move) {
        if (journal_ == nullptr) {
            ++outcome_.restored;
            report_(move.source + ": would be restored from its held original " + move.held);
            return;
        }
        // PutHeldBack writes its journal lines through this recorder. On failure `line` carries
        // the reason; on success it is the line to report.
        const Recorder record = [this](const AnsiString& line, bool sync, AnsiString* e) {
            return journal_->Record(line, sync, e);
        };
        AnsiString line;
        if (!PutHeldBack(move, output_, trees_, record, &line)) return Left(line);
        ++outcome_.restored;
        report_(line);
    }

  private:
    // Counts a file as left in the output folder and reports why.
    void Left(const AnsiString& line) {
        ++outcome_.left;
        report_(line);
    }

    // The move back, recorded before each step as a scan's move is.
    bool MoveBack(const JournalMove& move, FolderHandle folder, const EntryAt& to,
                  AnsiString* error) {
        const EntryAt from = output_.Entry(FileNameOf(move.destination));
        // The reverse move gets its own journal entry with `back` set, `undoes` naming the scan's
        // move, and source and destination swapped. It is recorded before the rename, so a crash
        // part way leaves an entry that a later scan or undo can settle.
        JournalMove back;
        back.id = journal_->NextId();
        back.back = true;
        back.undoes = move.id;
        back.source = move.destination;
        back.destination = move.source;
        back.tree = move.tree;
        back.sourceStamp = StampEntry(from);
        // A tree line is written only when this move's tree differs from the last one written. For
        // example, three moves from tree A and then one from tree B write A's line once and B's
        // once.
        AnsiString lines = tree_ == move.tree ? AnsiString() : JournalTreeLine(move.tree);
        tree_ = move.tree;
        if (!journal_->Record(lines + JournalMoveLine(back), false, error)) return false;
        const AnsiString undone = JournalStateLine(move.id, JournalMove::State::kUndone);
        // RenameNoReplace never replaces a file at the old name. A taken name and a plain failure
        // both mark the back entry abandoned. Only kOtherVolume goes on to the copy below.
        switch (RenameNoReplace(from, to, error)) {
            case RenameResult::kDone:
                MoveStepReached("renamed");
                journal_->Record(JournalStateLine(back.id, JournalMove::State::kDone) + undone,
                                 false, nullptr);
                return true;
            case RenameResult::kNameTaken:
                *error = "a file stands at " + move.source + " again; " + move.destination +
                         " stays in the output folder";
                [[fallthrough]];
            case RenameResult::kFailed:
                journal_->Record(JournalStateLine(back.id, JournalMove::State::kAbandoned), false,
                                 nullptr);
                return false;
            case RenameResult::kOtherVolume:
                break;
        }
        const Recorder record = [this](const AnsiString& line, bool sync, AnsiString* e) {
            return journal_->Record(line, sync, e);
        };
        // The copy's target place is the reached folder's handle with the text of the source's
        // folder, so the copy lands in the folder that was just checked.
        const Place place{folder, WithSeparator(FolderOfPath(move.source))};
        int used = 0;
        CopyHooks hooks;
        hooks.record = record;
        hooks.stop = stop_;
        // Its source is the copy the scan made in the output folder, which
        // the product never writes to: it is deleted once copied back.
        hooks.holdUnguarded = false;
        // The name chooser yields the old name only for attempt 1 and empty text for any other, so
        // the copy back takes no other name.
        if (!MoveByCopy(
                back, from, place, [&](int attempt) { return attempt == 1 ? to.name : ""; }, 1,
                hooks, &used, error)) {
            return false;
        }
        // The scan's move is marked undone only after MoveByCopy succeeds; a failed or stopped
        // copy leaves its state as it was.
        journal_->Record(undone, false, nullptr);
        return true;
    }

    const Place& output_;
    MoveJournal* journal_;
    const NoteSink& report_;
    UndoOutcome& outcome_;
    const StopToken* stop_;  // abandons a copy back under way
    RecordedTrees trees_;
    AnsiString tree_;  // of the last tree line written
};

}  // namespace

UndoOutcome UndoLastScan(const AnsiString& folder, bool dryRun, const NoteSink& report,
                         const NoteSink& note, int waitSeconds, const StopToken* stop) {
    UndoOutcome outcome;
    const AnsiString folderText = WithSeparator(folder);
    FolderHandle opened;
    // The folder is opened for look-up only, and `held` owns the handle until the return.
    if (!OpenFolder(folder, FolderAccess::kLookUp, &opened, &outcome.error)) return outcome;
    const OwnedFolder held(opened);
    MoveJournal journal;
    journal.SetStop(stop);
    // A dry run opens the journal only to look; an undo opens it to undo. Opening may wait up to
    // waitSeconds for another scan's lock on the folder.
    if (!journal.Open(held.get(), folderText,
                      dryRun ? MoveJournal::Use::kLook : MoveJournal::Use::kUndo, note, waitSeconds,
                      &outcome.error)) {
        // Stopped while waiting for a scan's lock.
        if ((outcome.stopped = StopRequested(stop))) outcome.error.clear();
        return outcome;
    }
    const Place output{held.get(), folderText};
    Undoer undoer(output, dryRun ? nullptr : &journal, report, outcome, stop);
    bool any = false;
    for (JournalMove& move : journal.LastRecord()) {
        // An open move with a held original is put back from that original, and a done move is
        // undone. Entries that are themselves moves back, and moves in any other state, are
        // skipped.
        const bool held = move.state == JournalMove::State::kOpen && !move.held.empty();
        if (move.back || (move.state != JournalMove::State::kDone && !held)) continue;
        // A stop takes effect between two files.
        if ((outcome.stopped = StopRequested(stop))) return outcome;
        any = true;
        if (held) {
            undoer.PutBack(move);
        } else {
            undoer.Undo(move);
        }
    }
    // `any` is set only when a move was attempted, so a record holding only skipped entries also
    // reports nothing to undo.
    if (!any) report("nothing to undo in " + folderText);
    return outcome;
}
