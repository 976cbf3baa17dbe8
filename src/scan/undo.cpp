#include "scan/undo.h"

#include "fsutil/folder_reach.h"
#include "platform/atomic_file.h"
#include "platform/exception.h"
#include "platform/file_services.h"
#include "scan/entry_place.h"
#include "scan/move_journal.h"
#include "scan/quarantine.h"

namespace {

constexpr std::size_t kMostJournalBytes = std::size_t{1} << 30;

// Why the file a move put at `move.destination` in `output` cannot go back,
// or empty.
AnsiString WhyNotRestorable(const JournalMove& move, const Place& output) {
    const FileStamp now = StampEntry(output.Entry(FileNameOf(move.destination)));
    const FileStamp& moved = move.copied ? move.temporaryStamp : move.sourceStamp;
    if (!now.exists) return move.destination + " is no longer in the output folder";
    if (!SameFile(now, moved) || now.size != move.sourceStamp.size ||
        now.mtimeNs != move.sourceStamp.mtimeNs) {
        return move.destination + " changed since it was moved; it stays in the output folder";
    }
    if (StampEntry(move.source).exists) {
        return "a file stands at " + move.source + " again; " + move.destination +
               " stays in the output folder";
    }
    return {};
}

// The source folder of the moves being undone, opened once as typed.
class UndoTree {
  public:
    // The held folder of `move.tree`, or kNoFolder when the move names none
    // or it cannot be opened (`*error` then says why).
    FolderHandle For(const JournalMove& move, AnsiString* error) {
        if (move.tree.empty()) return kNoFolder;
        if (move.tree != text_) {
            text_ = move.tree;
            FolderHandle folder;
            held_.Reset(OpenFolder(text_, FolderAccess::kLookUp, &folder, &error_) ? folder
                                                                                   : kNoFolder);
        }
        if (!held_.held()) *error = error_;
        return held_.get();
    }

  private:
    AnsiString text_;
    AnsiString error_;
    OwnedFolder held_;
};

bool MoveBack(const JournalMove& move, const Place& output, UndoTree& tree, AnsiString* error) {
    const AnsiString folder = FolderOfPath(move.source);
    const FolderHandle base = tree.For(move, error);
    if (!move.tree.empty() && base == kNoFolder) return false;
    OwnedFolder held;
    if (!folder.empty() && ReachFolder(base, folder, true, &held, error) != ReachResult::kHeld) {
        if (error->empty()) *error = "mkdir(" + folder + "): the folder could not be made again";
        return false;
    }
    const Place back{held.held() ? held.get() : kByPath, folder};
    const AnsiString name = FileNameOf(move.source);
    const EntryAt moved = output.Entry(FileNameOf(move.destination));
    switch (RenameNoReplace(moved, back.Entry(name), error)) {
        case RenameResult::kDone:
            return true;
        case RenameResult::kNameTaken:
            *error = "a file stands at " + move.source + " again; " + move.destination +
                     " stays in the output folder";
            return false;
        case RenameResult::kFailed:
            return false;
        case RenameResult::kOtherVolume:
            break;
    }
    JournalMove copy;
    copy.source = move.destination;
    const Recorder none = [](const AnsiString&, bool, AnsiString*) { return true; };
    int used = 0;
    return MoveByCopy(
        copy, moved, back, [&](int attempt) { return attempt == 1 ? name : ""; }, 1, none, &used,
        error);
}

}  // namespace

UndoOutcome UndoLastScan(const AnsiString& folder, bool dryRun, const NoteSink& report,
                         const NoteSink& note) {
    UndoOutcome outcome;
    const AnsiString folderText = WithSeparator(folder);
    OwnedFolder held;
    MoveJournal journal;
    std::vector<JournalMove> moves;
    if (dryRun) {
        try {
            std::string text;
            FileStamp stamp;
            if (ReadWholeFile(folderText + kJournalName, kMostJournalBytes, text, stamp)) {
                moves = ParseJournal(text);
            }
        } catch (const Exception& e) {
            outcome.error = e.Message;
            return outcome;
        }
    } else {
        FolderHandle opened;
        if (!OpenFolder(folder, FolderAccess::kLookUp, &opened, &outcome.error)) return outcome;
        held.Reset(opened);
        if (!journal.Open(held.get(), folderText, note, &outcome.error) ||
            !journal.ReadMoves(&moves, &outcome.error)) {
            return outcome;
        }
    }
    const Place output{dryRun ? kByPath : held.get(), folderText};
    UndoTree tree;
    bool any = false;
    for (const JournalMove& move : moves) {
        if (move.state != JournalMove::State::kDone) continue;
        any = true;
        const AnsiString why = WhyNotRestorable(move, output);
        if (!why.empty()) {
            ++outcome.left;
            report(why);
            continue;
        }
        if (dryRun) {
            ++outcome.restored;
            report(move.source + ": would be restored from " + move.destination);
            continue;
        }
        AnsiString error;
        if (!MoveBack(move, output, tree, &error)) {
            ++outcome.left;
            report(move.source + ": not restored: " + error);
            continue;
        }
        ++outcome.restored;
        journal.Record(JournalStateLine(move.id, JournalMove::State::kUndone), false, nullptr);
        report(move.source + ": restored from " + move.destination);
    }
    if (!any) report("nothing to undo in " + folderText);
    return outcome;
}
