/*
 * Sets the original of a cross-file-system move aside under a holding name, then settles it on
 * later passes. HoldOriginal renames the source within its folder, journaling the holding name
 * before the rename and its stamp after. SettleHeld compares three entries against the stamps in
 * the JournalMove: the held file, its copy in the output folder and the name it came from. It then
 * removes the original, puts it back, or has CopyAgain copy it once more. PutHeldBack serves an
 * undo. HeldPlaces resolves the three entries once per call, and PutBack and RemoveCopy share the
 * steps of returning the original and dropping a copy that is still as made.
 */
#include "scan/held_original.h"

#include "platform/file_services.h"
#include "scan/quarantine.h"
#include "scan/report_check.h"

namespace {

using State = JournalMove::State;

// The places a held move's files have: its original (held, or back at its
// name) in the source tree, and its copy in the output folder.
struct HeldPlaces {
    // Stays kRefused until Reach answers; only kHeld counts as reached, and `why` then carries
    // Reach's explanation for the notes.
    RecordedTrees::Result result = RecordedTrees::Result::kRefused;
    AnsiString why;
    OwnedFolder folder;
    EntryAt held;
    EntryAt original;
    EntryAt copy;

    // All three entries are built even when Reach fails, so callers check Reached() before using
    // them. `held` joins the recorded holding path's file name to the folder Reach opened.
    // `original` uses the name Reach returned, and `copy` uses the destination's file name in the
    // output Place.
    HeldPlaces(const JournalMove& move, const Place& output, RecordedTrees& trees) {
        AnsiString name;
        result = trees.Reach(move.tree, move.source, false, &folder, &name, &why);
        held = {folder.get(), FileNameOf(move.held), move.held};
        original = {folder.get(), name, move.source};
        copy = output.Entry(FileNameOf(move.destination));
    }
    bool Reached() const { return result == RecordedTrees::Result::kHeld; }
};

// The copy in the output folder still as it was made.
bool CopyAsMade(const FileStamp& copy, const JournalMove& move) {
    // Identity is compared with the temporary stamp, which the journal keeps only as device and
    // file number; size and last write time must still equal those recorded for the source.
    return SameFile(copy, move.temporaryStamp) && copy.size == move.sourceStamp.size &&
           copy.mtimeNs == move.sourceStamp.mtimeNs;
}

// Removes the copy when it is still as it was made; else says why it stays.
AnsiString RemoveCopy(const HeldPlaces& at, const JournalMove& move) {
    const FileStamp now = StampEntry(at.copy);
    // A copy already gone adds nothing to the note; one that no longer matches is left in place
    // and only named.
    if (!now.exists) return {};
    if (!CopyAsMade(now, move)) return "; " + move.destination + " changed since, and stays";
    AnsiString error;
    if (!RemoveEntry(at.copy, &error)) return "; " + error;
    return "; its copy " + move.destination + " is removed";
}

// The held original back at its name, for `why`; the copy goes.
HeldSettled PutBack(const JournalMove& move, const HeldPlaces& at, const AnsiString& why,
                    State done) {
    HeldSettled out;
    out.routine = false;
    AnsiString error;
    // RenameNoReplace never overwrites, so a file that took the original's name meanwhile is kept;
    // the original then stays held and out.state keeps its default, leaving the move open.
    switch (RenameNoReplace(at.held, at.original, &error)) {
        case RenameResult::kDone:
            out.state = done;
            out.note = move.source + " " + why + ": it is back at its name" + RemoveCopy(at, move);
            return out;
        case RenameResult::kNameTaken:
            error = "another file has taken its name";
            break;
        case RenameResult::kOtherVolume:
        case RenameResult::kFailed:
            break;
    }
    out.trouble = true;
    out.note = move.source + " " + why + ", but it cannot go back (" + error +
               "): it stays held as " + move.held;
    return out;
}

// The held original, changed and still no report, copied again over its
// copy in the output folder. On failure the copy made before stays, or, when
// it is gone, the original goes back.
HeldSettled CopyAgain(JournalMove& move, const HeldPlaces& at, const Place& output,
                      const Recorder& record, const StopToken* stop) {
    // A snapshot, so that a failed or abandoned attempt leaves `move` exactly as it was before.
    const JournalMove before = move;
    const AnsiString name = FileNameOf(move.destination);
    const AnsiString sourceName = FileNameOf(move.source);
    // Attempt 1 reuses the existing copy's name; later attempts use NumberedName on the source's
    // file name, e.g. attempt 2 gives NumberedName(sourceName, 2).
    const Candidates candidate = [&](int attempt) {
        return attempt == 1 ? name : NumberedName(sourceName, attempt);
    };
    CopyHooks hooks;
    hooks.record = record;
    hooks.stop = stop;
    hooks.beforeClaim = [&] {
        // Replaced only when nobody changed it since it was made; else the
        // new copy takes the next free name.
        if (CopyAsMade(StampEntry(at.copy), before)) RemoveEntry(at.copy, nullptr);
    };
    // Restores `move` and writes its M, T and H lines again, unsynced, so the journal's latest
    // lines describe the copy made before.
    hooks.abandoned = [&] {
        move = before;
        record(JournalMoveLine(move) + JournalTemporaryLine(move) + JournalHeldLine(move), false,
               nullptr);
    };
    CopySource source;
    int used = 0;
    AnsiString error;
    HeldSettled out;
    if (CopyAcross(move, source, at.held, output, candidate, 1, hooks, &used, &error)) {
        // The held file's stamp as just copied becomes heldStamp and is synced, so the next
        // SettleHeld checks the change time against this copy.
        move.heldStamp = source.Stamp();
        record(JournalHeldLine(move), true, nullptr);
        out.again = true;
        return out;
    }
    move = before;
    // The earlier copy is gone or replaced, so instead of waiting again the original goes back to
    // its name.
    if (!SameFile(StampEntry(at.copy), before.temporaryStamp)) {
        return PutBack(move, at, "changed after its copy was made and could not be copied again",
                       State::kAbandoned);
    }
    // Most likely still being written: tried again after the next wait.
    out.again = true;
    out.note = error;
    return out;
}

}  // namespace

bool HoldOriginal(JournalMove& move, const EntryAt& from, const FileStamp& copied,
                  const Recorder& record, AnsiString* error) {
    // A name reused since the copy was made is never held: `from` must still be the copied file.
    if (!SameFile(StampEntry(from), copied)) {
        *error = "rename(" + from.path + "): the name no longer leads to the copied file";
        return false;
    }
    const AnsiString recordedFolder = FolderOfPath(move.source);
    // With kByPath the entry's name is a full path; otherwise its path is. The rename happens in
    // this folder, while the journal records the holding name under the folder of move.source.
    const AnsiString folder = FolderOfPath(from.folder == kByPath ? from.name : from.path);
    // Up to 100 fresh names are tried; only kNameTaken moves on to the next one.
    for (int tries = 0; tries < 100; ++tries) {
        const AnsiString name = FreshName(kHeldPrefix);
        const EntryAt held = from.folder == kByPath ? ByPath(folder + name)
                                                    : EntryAt{from.folder, name, folder + name};
        move.held = recordedFolder + name;
        move.heldStamp = {};
        // The holding name is synced before the rename, so a crash right after it still leaves a
        // record naming the held file; a failed write stops with the Recorder's error.
        if (!record(JournalHeldLine(move), true, error)) break;
        switch (RenameNoReplace(from, held, error)) {
            case RenameResult::kDone: {
                const FileStamp now = StampEntry(held);
                // Another file had that name; it is renamed back, the inner break leaves the
                // switch and the one after it the loop.
                if (!SameFile(now, copied)) {
                    // Another file took the name just before the rename.
                    RenameNoReplace(held, from, nullptr);
                    *error =
                        "rename(" + from.path + "): the name no longer leads to the copied file";
                    break;
                }
                move.heldStamp = now;
                // Not synced: if this line is lost, heldStamp stays absent and SettleHeld skips
                // its change-time check.
                record(JournalHeldLine(move), false, nullptr);
                MoveStepReached("held");
                return true;
            }
            case RenameResult::kNameTaken:
                continue;
            case RenameResult::kOtherVolume:
            case RenameResult::kFailed:
                break;
        }
        break;
    }
    // Gives a message when none was set along the way; the in-memory move forgets the holding name
    // either way.
    if (error->empty()) *error = "rename(" + from.path + "): no free holding name";
    move.held.clear();
    move.heldStamp = {};
    return false;
}

HeldSettled SettleHeld(JournalMove& move, const Place& output, RecordedTrees& trees,
                       const Recorder& record, bool mayRemove, const StopToken* stop) {
    HeldSettled out;
    const HeldPlaces at(move, output, trees);
    if (!at.Reached()) {
        out.trouble = true;
        out.routine = false;
        out.note = "the original of " + move.source + ", held as " + move.held +
                   ", is left as it is: " + at.why;
        return out;
    }
    const FileStamp heldNow = StampEntry(at.held);
    const FileStamp copyNow = StampEntry(at.copy);
    // The held name no longer leads to the original. If its old name does, either the rename never
    // happened (no heldStamp yet) or a put-back finished before a crash. Otherwise the move counts
    // as done and everything is left as it is.
    if (!SameFile(heldNow, move.sourceStamp)) {
        const FileStamp originalNow = StampEntry(at.original);
        if (SameFile(originalNow, move.sourceStamp)) {
            if (!move.heldStamp.exists) {
                out.notHeld = true;  // a crash came before the rename
                return out;
            }
            // A crash came after it went back.
            out.state = State::kAbandoned;
            out.routine = false;
            out.note = move.source + " is back at its name" + RemoveCopy(at, move);
            return out;
        }
        out.state = State::kDone;
        out.routine = false;
        out.note = heldNow.exists ? "left " + move.held + ": not the original of " + move.source +
                                        " that this account's journal held"
                                  : "the original of " + move.source + ", held as " + move.held +
                                        ", is gone; its copy " + move.destination + " stays";
        return out;
    }
    if (!SameFile(copyNow, move.temporaryStamp)) {
        // Taken away, or a copy made again that a crash interrupted.
        if (!move.temporary.empty()) {
            // A temporary copy from an interrupted copy-again is removed only when it is the very
            // file the T line recorded.
            const EntryAt temporary = output.Entry(FileNameOf(move.temporary));
            if (SameFile(StampEntry(temporary), move.temporaryStamp)) {
                RemoveEntry(temporary, nullptr);
            }
        }
        return PutBack(move, at, "has no copy in the output folder any more", State::kAbandoned);
    }
    // Size and write time are compared with the source before the move; the change time with
    // heldStamp, taken after the rename, and only once it was recorded.
    const bool unchanged = heldNow.size == move.sourceStamp.size &&
                           heldNow.mtimeNs == move.sourceStamp.mtimeNs &&
                           (!move.heldStamp.exists || heldNow.ctimeNs == move.heldStamp.ctimeNs);
    if (unchanged) {
        // The quiet period is not over: the default result leaves the move open and routine.
        if (!mayRemove) return out;
        AnsiString error;
        if (!RemoveEntry(at.held, &error)) {
            out.trouble = true;
            out.routine = false;
            out.note = "could not remove " + move.held + ", the held original of " + move.source +
                       ": " + error;
            return out;
        }
        out.state = State::kDone;
        out.note = "finished the move of " + move.source + " to " + move.destination +
                   ": its original, held as " + move.held + ", did not change and is removed";
        return out;
    }
    char buffer[kReportHeaderMax];
    // The head is read through the held folder by the holding name.
    const FileHead head =
        ReadFileHeadAt(at.folder.get(), at.held.name.c_str(), buffer, sizeof buffer);
    if (head.status == HeadStatus::kNotNow) {
        out.trouble = true;
        out.routine = false;
        out.note = "could not check " + move.held + ", the held original of " + move.source +
                   ", which changed after its copy was made: it stays held";
        return out;
    }
    // A file that now starts with a report header goes back to its name; any other head, including
    // one that could not be read for another reason than kNotNow, is copied again.
    if (head.status == HeadStatus::kRead && IsReportHeader(buffer, head.size)) {
        return PutBack(move, at, "was still being written and is a report now", State::kAbandoned);
    }
    return CopyAgain(move, at, output, record, stop);
}

bool PutHeldBack(JournalMove& move, const Place& output, RecordedTrees& trees,
                 const Recorder& record, AnsiString* line) {
    const HeldPlaces at(move, output, trees);
    if (!at.Reached()) {
        *line = move.source + ": not restored: " + at.why;
        return false;
    }
    // The held name must still lead to the original, by identity, before it is renamed back.
    if (!SameFile(StampEntry(at.held), move.sourceStamp)) {
        *line = move.source + ": not restored: its held original " + move.held + " is gone";
        return false;
    }
    AnsiString error;
    switch (RenameNoReplace(at.held, at.original, &error)) {
        case RenameResult::kDone:
            break;
        case RenameResult::kNameTaken:
            *line = "a file stands at " + move.source + " again; its original stays held as " +
                    move.held;
            return false;
        case RenameResult::kOtherVolume:
        case RenameResult::kFailed:
            *line = move.source + ": not restored: " + error;
            return false;
    }
    // The U line is written only after the rename succeeded, and unsynced; the in-memory state
    // follows it.
    record(JournalStateLine(move.id, State::kUndone), false, nullptr);
    move.state = State::kUndone;
    *line = move.source + ": restored from its held original " + move.held + RemoveCopy(at, move);
    return true;
}
