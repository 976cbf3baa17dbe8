/*
 * Decides the outcome of each move left open in a journal by comparing the stamps the journal
 * recorded with what the files show now. SettleMoves walks the open moves and hands each to one
 * Settler, which first rejects entries whose names this program would not make, then takes the
 * forward or the undo path; both paths end in SettleCopy when only a temporary copy may exist.
 * Source-tree files are reached through one RecordedTrees shared by all moves, and output files
 * through the held output Place. Each outcome comes back as a state plus a note, and only states
 * other than open become journal lines.
 */
#include "scan/journal_settle.h"

#include "platform/file_services.h"
#include "scan/held_original.h"

namespace {

// The entry a recorded path names below its tree, when it can be reached.
struct Reached {
    // Stays kRefused until ReachEntry sets it; any result other than kHeld makes Stamp answer an
    // empty stamp, so the file reads as absent.
    RecordedTrees::Result result = RecordedTrees::Result::kRefused;
    OwnedFolder folder;
    AnsiString name;
    AnsiString why;
    EntryAt Entry(const AnsiString& path) const { return {folder.get(), name, path}; }
    bool Held() const { return result == RecordedTrees::Result::kHeld; }
    FileStamp Stamp(const AnsiString& path) const {
        return Held() ? StampEntry(Entry(path)) : FileStamp{};
    }
};

Reached ReachEntry(RecordedTrees& trees, const AnsiString& tree, const AnsiString& path) {
    Reached reached;
    reached.result = trees.Reach(tree, path, false, &reached.folder, &reached.name, &reached.why);
    return reached;
}

// Settles one move into `output` that a crash interrupted: answers its
// state and the note that says what was done. Every file is reached through
// held folders; nothing is deleted unless it is proven to be what this
// journal made or copied.
class Settler {
  public:
    // `record` writes the lines of a held original's copy made again; with
    // none, held originals are left for a later settling.
    Settler(const Place& output, RecordedTrees& trees, const Recorder* record,
            const StopToken* stop)
        : output_(output), trees_(trees), record_(record), stop_(stop) {}

    // Validation comes first: source and destination must end in plain names, a temporary or held
    // name must start with its prefix, and a held original must sit beside its source, so settling
    // never acts on names outside those patterns.
    JournalMove::State Settle(JournalMove& move, AnsiString* note) {
        // An empty path passes, since a move without a temporary copy or held original records
        // none; a temporary whose file name starts with kTemporaryPrefix passes, and any other
        // name fails.
        const auto madeHere = [](const AnsiString& path, const char* prefix) {
            return path.empty() ||
                   (IsPlainName(FileNameOf(path)) && FileNameOf(path).rfind(prefix, 0) == 0);
        };
        if (!IsPlainName(FileNameOf(move.destination)) || !IsPlainName(FileNameOf(move.source)) ||
            !madeHere(move.temporary, kTemporaryPrefix) || !madeHere(move.held, kHeldPrefix) ||
            (!move.held.empty() && FolderOfPath(move.held) != FolderOfPath(move.source))) {
            *note =
                "refused a journal entry naming " + move.source + ": not a name this program makes";
            return JournalMove::State::kAbandoned;
        }
        // Undo moves (`back`) run from the output folder into the tree, so the roles of source and
        // destination are swapped.
        return move.back ? SettleBack(move, note) : SettleForward(move, note);
    }

  private:
    using State = JournalMove::State;

    State SettleForward(JournalMove& move, AnsiString* note) {
        // A copied move with a held original goes first to SettleHeld, which is given the recorder
        // and may copy it again; settling goes on as for any other move only when it reports the
        // original is not held.
        if (move.copied && !move.held.empty()) {
            if (record_ == nullptr) {
                *note = "the original of " + move.source + " stays held as " + move.held;
                return State::kOpen;
            }
            HeldSettled held = SettleHeld(move, output_, trees_, *record_, true, stop_);
            if (!held.notHeld) {
                *note = held.again ? "copied " + move.source + " again to " + move.destination +
                                         ", as it changed after its copy was made; its original "
                                         "stays held as " +
                                         move.held + " until it is found unchanged"
                                   : held.note;
                return held.state;
            }
        }
        const FileStamp destination = StampEntry(output_.Entry(FileNameOf(move.destination)));
        const Reached source = ReachEntry(trees_, move.tree, move.source);
        const FileStamp sourceNow = source.Stamp(move.source);
        const AnsiString stays =
            "the interrupted move of " + move.source + " had not begun; it stays";
        // Without a copy the move was a rename: a destination with the source's file identity
        // means it went through, and anything else means it never started.
        if (!move.copied) {
            if (SameFile(destination, move.sourceStamp)) {
                *note = "the interrupted move of " + move.source + " to " + move.destination +
                        " had finished";
                return State::kDone;
            }
            *note = stays;
            return State::kAbandoned;
        }
        if (SameFile(destination, move.temporaryStamp) &&
            destination.size != move.sourceStamp.size) {
            // Its file number was given to another file since: a copy has
            // the size of what it copies.
            *note = move.destination + " is not the copy of " + move.source +
                    " that this account's journal made; both are kept";
            return State::kAbandoned;
        }
        // The copy reached its final name, so what remains is whether the original should go. It
        // is removed only when its recorded version is unchanged; a changed original is kept
        // beside the copy, and a missing one means the removal already happened.
        if (SameFile(destination, move.temporaryStamp)) {
            // A refused reach leaves the source unknown, so the move stays open rather than being
            // settled on a guess.
            if (source.result == RecordedTrees::Result::kRefused) {
                *note = "the interrupted move of " + move.source + " to " + move.destination +
                        " is left as it is: " + source.why;
                return State::kOpen;
            }
            if (SameVersion(sourceNow, move.sourceStamp)) {
                AnsiString error;
                if (!RemoveEntry(source.Entry(move.source), &error)) {
                    *note = "could not finish the interrupted move of " + move.source + " to " +
                            move.destination + ": " + error + "; both are kept for now";
                    return State::kOpen;
                }
                *note =
                    "finished the interrupted move of " + move.source + " to " + move.destination;
            } else if (sourceNow.exists) {
                *note = move.source + " changed after it was copied to " + move.destination +
                        "; both are kept";
            } else {
                *note = "the interrupted move of " + move.source + " to " + move.destination +
                        " had finished";
            }
            return State::kDone;
        }
        // With no temporary recorded there is no partial copy to look for, so the move is
        // abandoned and the source stays.
        if (move.temporary.empty()) {
            *note = stays;
            return State::kAbandoned;
        }
        // The copy was made in the output folder; a refused source passes its reason on, so
        // SettleCopy keeps the copy.
        const EntryAt copy = output_.Entry(FileNameOf(move.temporary));
        return SettleCopy(move, copy, move.source, sourceNow.exists,
                          source.result == RecordedTrees::Result::kRefused ? source.why : "", note);
    }

    // An undo's move back that a crash interrupted: from the output folder
    // (`move.source`) to the source tree (`move.destination`).
    State SettleBack(const JournalMove& move, AnsiString* note) {
        const EntryAt inOutput = output_.Entry(FileNameOf(move.source));
        const FileStamp outputNow = StampEntry(inOutput);
        const Reached back = ReachEntry(trees_, move.tree, move.destination);
        const FileStamp backNow = back.Stamp(move.destination);
        const AnsiString what = "the interrupted undo of " + move.destination;
        if (!move.copied) {
            if (SameFile(backNow, move.sourceStamp)) {
                *note = what + " had finished";
                return State::kDone;
            }
            *note = what + " had not begun; " + move.source + " stays in the output folder";
            return State::kAbandoned;
        }
        if (SameFile(backNow, move.temporaryStamp) && backNow.size != move.sourceStamp.size) {
            *note = move.destination + " is not the copy of " + move.source +
                    " that this account's journal made; both are kept";
            return State::kAbandoned;
        }
        if (SameFile(backNow, move.temporaryStamp)) {
            // The output file is removed only when it is unchanged since it was copied back; this
            // completes the undo.
            if (SameVersion(outputNow, move.sourceStamp)) {
                AnsiString error;
                if (!RemoveEntry(inOutput, &error)) {
                    *note = "could not finish " + what + ": " + error + "; both are kept for now";
                    return State::kOpen;
                }
                *note = "finished " + what;
            } else if (outputNow.exists) {
                *note = move.source + " changed after it was copied back to " + move.destination +
                        "; both are kept";
            } else {
                *note = what + " had finished";
            }
            return State::kDone;
        }
        // A copy in the tree is looked at only through a held folder; without one, the move is
        // abandoned and the output file stays.
        if (move.temporary.empty() || !back.Held()) {
            *note = what + " had not begun; " + move.source + " stays in the output folder";
            return State::kAbandoned;
        }
        const EntryAt copy{back.folder.get(), FileNameOf(move.temporary), move.temporary};
        return SettleCopy(move, copy, move.source, outputNow.exists, "", note);
    }

    // A copy that never got its final name: removed when it is the one this
    // journal made and the file it copies still stands.
    State SettleCopy(const JournalMove& move, const EntryAt& copy, const AnsiString& original,
                     bool originalStands, const AnsiString& unreachable, AnsiString* note) {
        const FileStamp now = StampEntry(copy);
        if (!now.exists) {
            *note = "the interrupted move of " + original + " had not begun; it stays";
            return State::kAbandoned;
        }
        // Any file at that name that is not the recorded copy belongs to someone else and is never
        // removed.
        if (!SameFile(now, move.temporaryStamp)) {
            *note = "left " + move.temporary + ": this account's journal did not make it";
            return State::kAbandoned;
        }
        if (!unreachable.empty()) {
            *note = "kept " + move.temporary + ", the copy of " + original +
                    ", whose move was interrupted: " + unreachable;
            return State::kOpen;
        }
        // If the original is gone, the copy is the only version left, so it is kept and the move
        // stays open.
        if (!originalStands) {
            // Carried over, and said again, until someone takes care of it.
            *note = "kept " + move.temporary + ", the only copy of " + original +
                    ", whose move was interrupted";
            return State::kOpen;
        }
        // Reaching this point means the copy is the journal's own and the original still stands,
        // so removing the copy loses nothing.
        if (!RemoveEntry(copy, nullptr)) {
            *note = "could not remove the incomplete copy " + move.temporary + " of " + original;
            return State::kOpen;
        }
        *note =
            "removed the incomplete copy " + move.temporary + " of " + original + ", which stays";
        return State::kAbandoned;
    }

    // Borrowed for the Settler's lifetime; `record_` and `stop_` may be null, and a null `record_`
    // leaves held originals open.
    const Place& output_;
    RecordedTrees& trees_;
    const Recorder* record_;
    const StopToken* stop_;
};

}  // namespace

// Settles every open move, until a stop is requested (`*stopped`; the rest
// stay open for the next scan); answers the lines that record the outcome.
// Held originals of the moves from `keepHeldFrom` on are left as they are.
AnsiString SettleMoves(std::vector<JournalMove>& moves, const Place& output, const NoteSink& note,
                       const Recorder* record, const StopToken* stop, bool* stopped,
                       std::size_t keepHeldFrom) {
    RecordedTrees trees;
    Settler settler(output, trees, record, stop);
    AnsiString lines;
    for (std::size_t i = 0; i < moves.size(); ++i) {
        JournalMove& move = moves[i];
        // Only open moves are settled; done, abandoned and undone ones keep their state and add no
        // line.
        if (move.state != JournalMove::State::kOpen) continue;
        // Held originals at or after `keepHeldFrom` belong to the record an undo is about to
        // reverse, and the undo restores them itself. With the default SIZE_MAX this never skips.
        if (i >= keepHeldFrom && !move.held.empty()) continue;
        // Checked before each move, so a stop leaves the current move and all later ones open,
        // none half-settled.
        if (StopRequested(stop)) {
            if (stopped) *stopped = true;
            break;
        }
        AnsiString line;
        move.state = settler.Settle(move, &line);
        if (note) note(line);
        // An open outcome writes no state line; the move is tried again on the next open.
        if (move.state == JournalMove::State::kOpen) continue;
        lines += JournalStateLine(move.id, move.state);
        // A finished undo move marks the forward move it reversed, found by `undoes`, as undone
        // with its own state line; for example, back move 7 with undoes 3 turns move 3 into
        // kUndone.
        if (!move.back || move.state != JournalMove::State::kDone) continue;
        for (JournalMove& undone : moves) {
            if (undone.id != move.undoes || undone.back) continue;
            undone.state = JournalMove::State::kUndone;
            lines += JournalStateLine(undone.id, undone.state);
        }
    }
    return lines;
}
