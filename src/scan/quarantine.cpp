/*
 * Moves scan results into the output folder without ever replacing a file, recording each step in
 * the move journal before taking it. Quarantine::Move renames the entry to its own name or a
 * numbered one, starting from the count kept in nextAttempt_. When the rename reports another
 * volume it falls back on MoveByCopy, which has CopyAcross build a checked copy under a FreshName
 * and claim a name, then deletes or holds the source. ReleaseHeld later settles the held
 * originals.
 */
#include "scan/quarantine.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <thread>

#include "platform/ansi_string.h"
#include "platform/file_services.h"
#include "platform/path.h"
#include "platform/test_seams.h"
#include "scan/held_original.h"
#include "scan/moves_in_flight.h"

namespace {

// Null until SetMoveStepHookForTesting sets it; MoveStepReached passes each step name to it.
MoveStepHook g_stepHook = nullptr;

// Highest " (N)" number tried; past it both the rename loop and CopyAcross fail with "no free
// numbered name".
constexpr int kMostNumberedNames = 100000;
// How many times the originals still changing are copied again and waited
// for before a scan leaves them held for the next one.
constexpr int kHeldRounds = 3;

// The identity of the folder the entry lies in (`exists` false when it
// cannot be told).
FileStamp FolderStampOf(const EntryAt& entry) {
    if (entry.folder != kByPath) return StampFolder(entry.folder);
    FolderHandle parent;
    // An entry given by path has no folder handle: its parent is opened for look-up only long
    // enough to stamp it, and failure gives an empty stamp.
    if (!OpenFolder(FolderOfPath(entry.path), FolderAccess::kLookUp, &parent, nullptr)) {
        return {};
    }
    const OwnedFolder held(parent);
    return StampFolder(parent);
}

}  // namespace

AnsiString NumberedName(const AnsiString& fileName, int n) {
    // Trace "readme": the last character that is not a full stop or blank is at 5, so stem is 6;
    // no dot lies before it, so " (2)" goes at 6, giving "readme (2)".
    const auto last = fileName.find_last_not_of(". ");
    const std::size_t stem = last == AnsiString::npos ? 0 : last + 1;
    const auto dot = fileName.rfind('.', stem == 0 ? 0 : stem - 1);
    const std::size_t at = dot == AnsiString::npos || dot >= stem ? stem : dot;
    return fileName.substr(0, at) + " (" + IntToStr(n) + ")" + fileName.substr(at);
}

AnsiString ClashKey(const AnsiString& fileName) {
    for (const char c : fileName) {
        if (static_cast<unsigned char>(c) >= 0x80 || c == '~') return kClashesWithAll;
    }
    AnsiString name = AnsiUpperCase(fileName);
    // For a name of only full stops and blanks, find_last_not_of gives npos, whose + 1 wraps to 0,
    // so the whole name is erased.
    name.erase(std::min(name.size(), name.find_last_not_of(". ") + 1));
    const auto dot = name.rfind('.');
    const std::size_t stemEnd = dot == AnsiString::npos ? name.size() : dot;
    AnsiString stem = name.substr(0, stemEnd);
    // Every " (digits)" at the stem's end, as NumberedName would have put
    // them there, however many times.
    for (;;) {
        if (stem.size() < 4 || stem.back() != ')') break;
        const auto open = stem.rfind(" (");
        // The first test demands at least one character between " (" and ")"; the next demands
        // that it be digits only. Trace "TRAIL (2) (3)": " (3)" goes, then " (2)", leaving
        // "TRAIL". A name such as "Log (7).rpt" so shares its key with "Log.rpt".
        if (open == AnsiString::npos || open + 3 > stem.size() - 1) break;
        const auto digits = stem.find_first_not_of("0123456789", open + 2);
        if (digits != stem.size() - 1) break;
        stem.erase(open);
    }
    return stem + name.substr(stemEnd);
}

AnsiString FreshName(const char* prefix) {
    // Seeded once per thread, so concurrent moves share no generator; the value prints as exactly
    // 16 zero-padded hex digits.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    return AnsiString(prefix) + suffix;
}

bool CopyAcross(JournalMove& move, CopySource& source, const EntryAt& from, const Place& to,
                const Candidates& candidate, int attempt, const CopyHooks& hooks, int* used,
                AnsiString* error) {
    const Recorder& record = hooks.record;
    move.copied = true;
    EntryAt temporary;
    // Removes any leftover, then reports the abandonment through hooks.abandoned when given, else
    // by a journal line; it always yields false.
    const auto abandon = [&](const EntryAt* leftover) {
        if (leftover) RemoveEntry(*leftover, nullptr);
        if (hooks.abandoned) {
            hooks.abandoned();
        } else {
            record(JournalStateLine(move.id, JournalMove::State::kAbandoned), false, nullptr);
        }
        return false;
    };
    source.StopOn(hooks.stop);
    if (!source.Open(from, error)) return abandon(nullptr);
    move.sourceStamp = source.Stamp();
    bool created = false;
    // Each fresh name is recorded, synced, before creation is tried. A name already taken gets a
    // new one, up to 100 tries, and any other failure abandons at once.
    for (int tries = 0; tries < 100 && !created; ++tries) {
        temporary = to.Entry(FreshName(kTemporaryPrefix));
        move.temporary = temporary.path;
        move.temporaryStamp = {};
        if (!record(JournalMoveLine(move) + JournalTemporaryLine(move), true, error)) return false;
        bool taken = false;
        created = source.CreateTarget(temporary, &move.temporaryStamp, &taken, error);
        if (!created && !taken) return abandon(nullptr);
    }
    if (!created) {
        *error = "create(" + to.text + "): no free temporary name";
        return abandon(nullptr);
    }
    if (!record(JournalTemporaryLine(move), false, error)) return abandon(&temporary);
    MoveStepReached("created");
    if (!source.FillTarget(error)) return abandon(nullptr);
    MoveStepReached("copied");
    // Checked after the copy, so a source that changed meanwhile is never taken as whole.
    if (!source.Unchanged(error)) return abandon(&temporary);
    if (hooks.beforeClaim) hooks.beforeClaim();
    EntryAt destination;
    for (;; ++attempt) {
        // A number past kMostNumberedNames, or a candidate with no name, ends the search with an
        // error naming the first candidate.
        const AnsiString name = attempt <= kMostNumberedNames ? candidate(attempt) : AnsiString();
        if (name.empty()) {
            *error = "rename(" + to.Entry(candidate(1)).path + "): no free numbered name";
            return abandon(&temporary);
        }
        destination = to.Entry(name);
        move.destination = destination.path;
        // Synced, so the journal names this destination before the rename can create it.
        if (!record(JournalMoveLine(move), true, error)) return abandon(&temporary);
        const RenameResult claim = RenameNoReplace(temporary, destination, error);
        if (claim == RenameResult::kDone) break;
        if (claim != RenameResult::kNameTaken) return abandon(&temporary);
    }
    MoveStepReached("claimed");
    // The claimed name is flushed and the source checked once more; a failure here removes the
    // copy under its final name.
    if (!to.Sync(error) || !source.Unchanged(error)) return abandon(&destination);
    *used = attempt;
    if (hooks.notKept) {
        hooks.notKept->insert(hooks.notKept->end(), source.NotKept().begin(),
                              source.NotKept().end());
    }
    return true;
}

bool MoveByCopy(JournalMove& move, const EntryAt& from, const Place& to,
                const Candidates& candidate, int attempt, const CopyHooks& hooks, int* used,
                AnsiString* error) {
    CopySource source;
    if (!CopyAcross(move, source, from, to, candidate, attempt, hooks, used, error)) return false;
    const EntryAt destination = to.Entry(FileNameOf(move.destination));
    if (hooks.holdUnguarded && !source.WritersExcluded()) {
        // A writer may still have the source open: it is held, not deleted.
        if (!HoldOriginal(move, from, source.Stamp(), hooks.record, error)) {
            RemoveEntry(destination, nullptr);
            hooks.record(JournalStateLine(move.id, JournalMove::State::kAbandoned), false, nullptr);
            return false;
        }
        return true;
    }
    if (!source.DeleteSource(error)) {
        RemoveEntry(destination, nullptr);
        hooks.record(JournalStateLine(move.id, JournalMove::State::kAbandoned), false, nullptr);
        return false;
    }
    MoveStepReached("source-deleted");
    // Only this path records kDone; a held original leaves the move open for ReleaseHeld.
    hooks.record(JournalStateLine(move.id, JournalMove::State::kDone), false, nullptr);
    return true;
}

bool Quarantine::Open(const AnsiString& folder, const NoteSink& note, AnsiString* error,
                      int waitSeconds) {
    FolderHandle held;
    if (!OpenFolder(folder, FolderAccess::kLookUp, &held, error)) return false;
    return Open(folder, OwnedFolder(held), note, error, waitSeconds);
}

bool Quarantine::Open(const AnsiString& folder, OwnedFolder held, const NoteSink& note,
                      AnsiString* error, int waitSeconds) {
    folder_ = WithSeparator(folder);
    held_ = std::move(held);
    heldStamp_ = StampFolder(held_.get());
    note_ = note;
    // Set before journal_.Open so that a stop can end its wait for the lock.
    journal_.SetStop(stop_);
    const bool opened =
        journal_.Open(held_.get(), folder_, MoveJournal::Use::kScan, note, waitSeconds, error);
    // Set even when opening fails; ReleaseHeld measures quiet for carried-over originals from it.
    openedAt_ = std::chrono::steady_clock::now();
    return opened;
}

void Quarantine::WarnNotKept(const std::vector<AnsiString>& notKept) {
    for (const AnsiString& what : notKept) {
        // The text is remembered even with no note sink, so each loss is warned of at most once
        // for this Quarantine.
        if (!warned_.insert(what).second || !note_) continue;
        // Only a privileged process may give a file to another account.
        note_("warning: files moved into " + folder_ + " lose " + what +
              (what == "the owner" ? ", which this account may not give"
                                   : ", which that file system does not take"));
    }
}

bool Quarantine::Move(const AnsiString& path, Moved* moved, AnsiString* error) {
    return Move(ByPath(path), moved, error);
}

bool Quarantine::Move(const EntryAt& from, Moved* moved, AnsiString* error) {
    return Move(from, {StampEntry(from), FolderStampOf(from)}, moved, error);
}

bool Quarantine::Move(const EntryAt& from, const Known& known, Moved* moved, AnsiString* error) {
    const AnsiString& path = from.path;
    const AnsiString fileName = FileNameOf(from.name);
    const Place output{held_.get(), folder_};
    moved->alreadyThere = false;
    moved->numbered = false;
    const FileStamp& sourceStamp = known.entry;
    // Met again in the output folder by a later scan: it is already there.
    // The very entry, not only the same file: a hard link of it elsewhere in
    // the tree is moved like any other file.
    if (SameFile(known.folder, heldStamp_) &&
        SameFile(sourceStamp, StampEntry(output.Entry(fileName)))) {
        moved->destination = folder_ + fileName;
        moved->alreadyThere = true;
        return true;
    }
    // The journal and the account of names are shared by the moves in
    // flight; the renames and copies themselves run side by side.
    const Recorder record = [this](const AnsiString& line, bool sync, AnsiString* e) {
        // Only journal_.Record is locked; the renames and copies that use this recorder run
        // outside mutex_.
        const std::lock_guard<std::mutex> lock(mutex_);
        return journal_.Record(line, sync, e);
    };
    const Candidates candidate = [&](int attempt) {
        return attempt == 1 ? fileName : NumberedName(fileName, attempt);
    };
    JournalMove move;
    const auto abandon = [&] {
        record(JournalStateLine(move.id, JournalMove::State::kAbandoned), false, nullptr);
        return false;
    };
    int first = 1;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!journal_.Begin(&move, error)) return false;
        // A name not moved yet reads 0 from the map, hence the max with 1. Once "a.rpt" and "a
        // (2).rpt" are claimed, the next "a.rpt" starts at attempt 3.
        first = std::max(1, nextAttempt_[fileName]);
    }
    const auto taken = [&](int next) {
        const std::lock_guard<std::mutex> lock(mutex_);
        nextAttempt_[fileName] = next;
    };
    move.source = path;
    move.sourceStamp = sourceStamp;
    MoveStepReached("renaming");
    for (int attempt = first; attempt <= kMostNumberedNames; ++attempt) {
        const EntryAt destination = output.Entry(candidate(attempt));
        move.destination = destination.path;
        if (!record(JournalMoveLine(move), false, error)) return false;
        switch (RenameNoReplace(from, destination, error)) {
            case RenameResult::kDone: {
                MoveStepReached("renamed");
                {
                    // A rename is atomic: its "done" may wait for the next
                    // line, and a crash before then is settled from the file
                    // itself.
                    const std::lock_guard<std::mutex> lock(mutex_);
                    journal_.DoneLater(move.id);
                    nextAttempt_[fileName] = attempt + 1;
                }
                moved->destination = move.destination;
                moved->numbered = attempt > 1;
                return true;
            }
            case RenameResult::kNameTaken:
                // A taken name is skipped without touching nextAttempt_, which advances only when
                // a name is claimed.
                continue;
            case RenameResult::kOtherVolume: {
                int used = 0;
                std::vector<AnsiString> notKept;
                CopyHooks hooks;
                hooks.record = record;
                hooks.notKept = &notKept;
                hooks.stop = stop_;
                // MoveByCopy records its own abandonment, so a failure returns without another
                // line.
                if (!MoveByCopy(move, from, output, candidate, attempt, hooks, &used, error)) {
                    return false;
                }
                taken(used + 1);
                moved->destination = move.destination;
                moved->numbered = used > 1;
                const std::lock_guard<std::mutex> lock(mutex_);
                WarnNotKept(notKept);
                // A held name means the original was set aside. The move, with this scan's tree,
                // waits for ReleaseHeld and restarts the quiet clock.
                if (!move.held.empty()) {
                    move.tree = tree_;
                    heldMoves_.push_back(move);
                    lastHeld_ = std::chrono::steady_clock::now();
                }
                return true;
            }
            case RenameResult::kFailed:
                return abandon();
        }
    }
    // Later moves of this name then skip the search and fail at once.
    taken(kMostNumberedNames + 1);
    *error = "rename(" + output.Entry(fileName).path + "): no free numbered name";
    return abandon();
}

int Quarantine::ReleaseHeld(std::chrono::milliseconds quiet) {
    using Clock = std::chrono::steady_clock;
    // Originals held by earlier scans come from the journal, and this scan's come from heldMoves_,
    // which is emptied.
    std::vector<JournalMove> held = journal_.HeldMoves();
    // Those carried over were settled, or copied again, when the journal
    // was opened.
    if (!held.empty()) lastHeld_ = std::max(lastHeld_, openedAt_);
    held.insert(held.end(), heldMoves_.begin(), heldMoves_.end());
    heldMoves_.clear();
    // Unlocked, as ReleaseHeld runs only while no Move does.
    const Recorder record = [this](const AnsiString& line, bool sync, AnsiString* e) {
        return journal_.Record(line, sync, e);
    };
    const Place output{held_.get(), folder_};
    RecordedTrees trees;
    int kept = 0;
    const auto keep = [&](const JournalMove& move, const AnsiString& why) {
        ++kept;
        if (note_) note_(why.empty() ? move.source + " stays held as " + move.held : why);
    };
    // Each round waits for quiet, then settles every held move. A final state is recorded, one
    // copied again is retried next round, and any other stays held with a note.
    for (int round = 0; round < kHeldRounds && !held.empty(); ++round) {
        // Quiet for `quiet` since the last original was held or copied again.
        while (Clock::now() < lastHeld_ + quiet && !StopRequested(stop_)) {
            // Sleeps at most 50 ms at a time so that a stop is seen. With quiet 2 s and the last
            // hold 0.5 s ago, that is about 30 sleeps.
            std::this_thread::sleep_for(std::min<Clock::duration>(lastHeld_ + quiet - Clock::now(),
                                                                  std::chrono::milliseconds(50)));
        }
        if (StopRequested(stop_)) break;
        std::vector<JournalMove> again;
        for (JournalMove& move : held) {
            const HeldSettled settled = SettleHeld(move, output, trees, record, true, stop_);
            if (settled.state != JournalMove::State::kOpen) {
                record(JournalStateLine(move.id, settled.state), false, nullptr);
                if (!settled.routine && note_) note_(settled.note);
            } else if (settled.again) {
                lastHeld_ = Clock::now();
                again.push_back(move);
            } else {
                keep(move, settled.note);
            }
        }
        held = std::move(again);
    }
    // What remains was copied again in the last round, or was not reached because of a stop.
    for (const JournalMove& move : held) {
        keep(move, move.source +
                       (StopRequested(stop_) ? " was moved by a stopped scan"
                                             : " is still being written") +
                       ": its original stays held as " + move.held +
                       " until a later scan finds it unchanged");
    }
    return kept;
}

void MoveStepReached(const char* step) {
    if (g_stepHook) g_stepHook(step);
}

void SetMoveStepHookForTesting(MoveStepHook hook) {
    // Replaces the one hook every later MoveStepReached calls; null turns it off.
    g_stepHook = hook;
}
