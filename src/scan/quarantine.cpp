#include "scan/quarantine.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "fsutil/folder_reach.h"
#include "platform/atomic_file.h"
#include "platform/exception.h"
#include "platform/file_services.h"
#include "platform/path.h"
#include "scan/test_seams.h"

namespace {

MoveStepHook g_stepHook = nullptr;
bool g_journalOff = false;

void Step(const char* name) {
    if (g_stepHook) g_stepHook(name);
}

constexpr int kMostNumberedNames = 100000;
constexpr std::size_t kMostJournalBytes = std::size_t{1} << 30;

// Writes one journal line; `sync` flushes it to disk before the next step.
using Recorder = std::function<bool(const AnsiString& line, bool sync, AnsiString* error)>;
// The name in the destination folder to try on attempt 1, 2, ...; empty when
// there is none.
using Candidates = std::function<AnsiString(int attempt)>;

AnsiString WithSeparator(AnsiString folder) {
    if (folder.empty() || !IsPathSeparator(folder.back())) folder += kPathSeparator;
    return folder;
}

AnsiString FileNameOf(const AnsiString& path) {
    const int pos = LastDelimiter(kPathSeparators, path);
    return path.substr(static_cast<std::size_t>(pos));
}

AnsiString FolderOfPath(const AnsiString& path) {
    const int pos = LastDelimiter(kPathSeparators, path);
    return path.substr(0, static_cast<std::size_t>(pos));
}

// A folder that entries are made in: held, or named by its text (kByPath).
struct Place {
    FolderHandle handle;
    AnsiString text;  // with one separator at its end

    EntryAt Entry(const AnsiString& fileName) const {
        return {handle, handle == kByPath ? text + fileName : fileName, text + fileName};
    }
    bool Sync(AnsiString* error) const {
        return handle == kByPath ? SyncFolder(text, error) : SyncFolder(handle, text, error);
    }
};

// The file name with " (n)" inserted before its last extension (at its end
// when it has none). Trailing full stops and blanks stay at the very end and
// do not count: "trail.rpt." gives "trail (2).rpt.".
AnsiString NumberedName(const AnsiString& fileName, int n) {
    const auto last = fileName.find_last_not_of(". ");
    const std::size_t stem = last == AnsiString::npos ? 0 : last + 1;
    const auto dot = fileName.rfind('.', stem == 0 ? 0 : stem - 1);
    const std::size_t at = dot == AnsiString::npos || dot >= stem ? stem : dot;
    return fileName.substr(0, at) + " (" + IntToStr(n) + ")" + fileName.substr(at);
}

// True when the entry lies in the held folder `folder` itself.
bool IsInFolder(const EntryAt& entry, FolderHandle folder) {
    if (entry.folder != kByPath) return SameFile(StampFolder(entry.folder), StampFolder(folder));
    FolderHandle parent;
    if (!OpenFolder(FolderOfPath(entry.path), FolderAccess::kLookUp, &parent, nullptr)) {
        return false;
    }
    const OwnedFolder held(parent);
    return SameFile(StampFolder(parent), StampFolder(folder));
}

// A fresh name for a copy in progress. It holds no ".rpt", so a copy that a
// crash leaves behind is never listed by a scan.
AnsiString TemporaryName() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    return AnsiString(".partial-move-") + suffix;
}

// The same file, not written to since `before` was taken.
bool SameVersion(const FileStamp& now, const FileStamp& before) {
    return SameFile(now, before) && now.size == before.size && now.mtimeNs == before.mtimeNs &&
           now.ctimeNs == before.ctimeNs;
}

// Moves `from` (recorded as `move.source`) across file systems: a copy under
// a temporary name in `to`, flushed, checked against the source, given the
// first free candidate name from `attempt` on, and only then is the source
// deleted. Every step is recorded before it is taken. On failure nothing but
// the source remains. `*used` gets the attempt whose name was claimed.
bool MoveByCopy(JournalMove& move, const EntryAt& from, const Place& to,
                const Candidates& candidate, int attempt, const Recorder& record, int* used,
                AnsiString* error, const StopToken* stop = nullptr) {
    move.copied = true;
    EntryAt temporary;
    const auto abandon = [&](const EntryAt* leftover) {
        if (leftover) RemoveEntry(*leftover, nullptr);
        record(JournalStateLine(move.id, JournalMove::State::kAbandoned), false, nullptr);
        return false;
    };
    CopySource source;
    source.StopOn(stop);
    if (!source.Open(from, error)) return abandon(nullptr);
    move.sourceStamp = source.Stamp();
    bool created = false;
    for (int tries = 0; tries < 100 && !created; ++tries) {
        temporary = to.Entry(TemporaryName());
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
    Step("created");
    if (!source.FillTarget(error)) return abandon(nullptr);
    Step("copied");
    if (!source.Unchanged(error)) return abandon(&temporary);
    EntryAt destination;
    for (;; ++attempt) {
        const AnsiString name = attempt <= kMostNumberedNames ? candidate(attempt) : AnsiString();
        if (name.empty()) {
            *error = "rename(" + to.Entry(candidate(1)).path + "): no free numbered name";
            return abandon(&temporary);
        }
        destination = to.Entry(name);
        move.destination = destination.path;
        if (!record(JournalMoveLine(move), true, error)) return abandon(&temporary);
        const RenameResult claim = RenameNoReplace(temporary, destination, error);
        if (claim == RenameResult::kDone) break;
        if (claim != RenameResult::kNameTaken) return abandon(&temporary);
    }
    Step("claimed");
    if (!to.Sync(error) || !source.Unchanged(error) || !source.DeleteSource(error)) {
        return abandon(&destination);
    }
    Step("source-deleted");
    record(JournalStateLine(move.id, JournalMove::State::kDone), false, nullptr);
    *used = attempt;
    return true;
}

// What became of a move into `output` that a crash interrupted, and the note
// that says so. The copy and the destination are looked up in the held
// output folder, where they were made.
JournalMove::State SettleOne(const JournalMove& move, const Place& output, AnsiString* note) {
    using State = JournalMove::State;
    const FileStamp destination = StampEntry(output.Entry(FileNameOf(move.destination)));
    const FileStamp source = StampEntry(move.source);
    const AnsiString stays = "the interrupted move of " + move.source + " had not begun; it stays";
    if (!move.copied) {
        if (SameFile(destination, move.sourceStamp)) {
            *note = "the interrupted move of " + move.source + " to " + move.destination +
                    " had finished";
            return State::kDone;
        }
        *note = stays;
        return State::kAbandoned;
    }
    if (SameFile(destination, move.temporaryStamp)) {
        if (SameVersion(source, move.sourceStamp)) {
            AnsiString error;
            if (!RemoveEntry(move.source, &error)) {
                *note = "could not finish the interrupted move of " + move.source + " to " +
                        move.destination + ": " + error + "; both are kept for now";
                return State::kOpen;
            }
            *note = "finished the interrupted move of " + move.source + " to " + move.destination;
        } else if (source.exists) {
            *note = move.source + " changed after it was copied to " + move.destination +
                    "; both are kept";
        } else {
            *note = "the interrupted move of " + move.source + " to " + move.destination +
                    " had finished";
        }
        return State::kDone;
    }
    const EntryAt copy = output.Entry(FileNameOf(move.temporary));
    const FileStamp temporary = StampEntry(copy);
    const bool ours = temporary.exists &&
                      (!move.temporaryStamp.exists || SameFile(temporary, move.temporaryStamp));
    if (!move.temporary.empty() && ours) {
        if (!source.exists) {
            *note = "kept " + move.temporary + ", the only copy of " + move.source +
                    ", whose move was interrupted";
        } else if (RemoveEntry(copy, nullptr)) {
            *note = "removed the incomplete copy " + move.temporary + " of " + move.source +
                    ", which stays";
        } else {
            *note = "could not remove the incomplete copy " + move.temporary + " of " + move.source;
            return State::kOpen;
        }
        return State::kAbandoned;
    }
    *note = stays;
    return State::kAbandoned;
}

}  // namespace

bool Quarantine::Open(const AnsiString& folder, const NoteSink& note, AnsiString* error) {
    FolderHandle held;
    if (!OpenFolder(folder, FolderAccess::kLookUp, &held, error)) return false;
    return Open(folder, OwnedFolder(held), note, error);
}

bool Quarantine::Open(const AnsiString& folder, OwnedFolder held, const NoteSink& note,
                      AnsiString* error) {
    folder_ = WithSeparator(folder);
    held_ = std::move(held);
    const auto waiting = [&] {
        if (note) note("waiting for another scan into " + folder_ + " to finish");
    };
    AnsiString text;
    journal_.StopOn(stop_);
    if (!journal_.Open(held_.get(), kJournalName, folder_ + kJournalName, waiting, error) ||
        !journal_.ReadAll(&text, error)) {
        return false;
    }
    const Place output{held_.get(), folder_};
    std::vector<JournalMove> moves = ParseJournal(text);
    AnsiString settled;
    for (const JournalMove& move : moves) {
        nextId_ = std::max(nextId_, move.id + 1);
        if (move.state != JournalMove::State::kOpen) continue;
        AnsiString line;
        const JournalMove::State state = SettleOne(move, output, &line);
        if (note) note(line);
        if (state != JournalMove::State::kOpen) {
            settled += JournalStateLine(move.id, state);
        } else {
            unsettled_ = true;
        }
    }
    return settled.empty() || Record(settled, true, error);
}

bool Quarantine::ReadMoves(std::vector<JournalMove>* moves, AnsiString* error) {
    if (!pendingDone_.empty() && !Record({}, false, error)) return false;
    AnsiString text;
    if (!journal_.ReadAll(&text, error)) return false;
    *moves = ParseJournal(text);
    return true;
}

Quarantine::~Quarantine() {
    if (!pendingDone_.empty()) Record({}, false, nullptr);
}

bool Quarantine::Record(const AnsiString& line, bool sync, AnsiString* error) {
    if (g_journalOff) return true;
    const bool written = pendingDone_.empty() ? journal_.Append(line, error)
                                              : journal_.Append(pendingDone_ + line, error);
    pendingDone_.clear();
    return written && (!sync || journal_.Sync(error));
}

// The first move of a scan starts the journal afresh: what it held is settled,
// and only the last scan's moves can be undone.
bool Quarantine::StartGeneration(AnsiString* error) {
    generationStarted_ = true;
    // Keep what is still unsettled.
    if (unsettled_) return Record(kJournalHeader + TreeLine(), false, error);
    nextId_ = 1;
    return journal_.Truncate(error) && Record(kJournalHeader + TreeLine(), false, error);
}

AnsiString Quarantine::TreeLine() const {
    return tree_.empty() ? AnsiString() : JournalTreeLine(tree_);
}

bool Quarantine::Move(const AnsiString& path, Moved* moved, AnsiString* error) {
    return Move(ByPath(path), moved, error);
}

bool Quarantine::Move(const EntryAt& from, Moved* moved, AnsiString* error) {
    const AnsiString& path = from.path;
    const AnsiString fileName = FileNameOf(from.name);
    const Place output{held_.get(), folder_};
    moved->alreadyThere = false;
    moved->numbered = false;
    const FileStamp sourceStamp = StampEntry(from);
    // Met again in the output folder by a later scan: it is already there.
    // The very entry, not only the same file: a hard link of it elsewhere in
    // the tree is moved like any other file.
    if (IsInFolder(from, held_.get()) &&
        SameFile(sourceStamp, StampEntry(output.Entry(fileName)))) {
        moved->destination = folder_ + fileName;
        moved->alreadyThere = true;
        return true;
    }
    if (!generationStarted_ && !StartGeneration(error)) return false;
    const Recorder record = [this](const AnsiString& line, bool sync, AnsiString* e) {
        return Record(line, sync, e);
    };
    const Candidates candidate = [&](int attempt) {
        return attempt == 1 ? fileName : NumberedName(fileName, attempt);
    };
    int& next = nextAttempt_[fileName];
    JournalMove move;
    move.id = nextId_++;
    move.source = path;
    move.sourceStamp = sourceStamp;
    for (int attempt = std::max(1, next); attempt <= kMostNumberedNames; ++attempt) {
        const EntryAt destination = output.Entry(candidate(attempt));
        move.destination = destination.path;
        if (!Record(JournalMoveLine(move), false, error)) return false;
        switch (RenameNoReplace(from, destination, error)) {
            case RenameResult::kDone:
                Step("renamed");
                // A rename is atomic: its "done" may wait for the next line,
                // and a crash before then is settled from the file itself.
                pendingDone_ = JournalStateLine(move.id, JournalMove::State::kDone);
                next = attempt + 1;
                moved->destination = move.destination;
                moved->numbered = attempt > 1;
                return true;
            case RenameResult::kNameTaken:
                continue;
            case RenameResult::kOtherVolume: {
                int used = 0;
                if (!MoveByCopy(move, from, output, candidate, attempt, record, &used, error,
                                stop_)) {
                    return false;
                }
                next = used + 1;
                moved->destination = move.destination;
                moved->numbered = used > 1;
                return true;
            }
            case RenameResult::kFailed:
                Record(JournalStateLine(move.id, JournalMove::State::kAbandoned), false, nullptr);
                return false;
        }
    }
    next = kMostNumberedNames + 1;
    *error = "rename(" + output.Entry(fileName).path + "): no free numbered name";
    Record(JournalStateLine(move.id, JournalMove::State::kAbandoned), false, nullptr);
    return false;
}

namespace {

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
                         const NoteSink& note, const StopToken* stop) {
    UndoOutcome outcome;
    Quarantine quarantine;
    std::vector<JournalMove> moves;
    if (dryRun) {
        try {
            std::string text;
            FileStamp stamp;
            if (ReadWholeFile(WithSeparator(folder) + kJournalName, kMostJournalBytes, text,
                              stamp)) {
                moves = ParseJournal(text);
            }
        } catch (const Exception& e) {
            outcome.error = e.Message;
            return outcome;
        }
    } else {
        quarantine.SetStop(stop);
        if (!quarantine.Open(folder, note, &outcome.error) ||
            !quarantine.ReadMoves(&moves, &outcome.error)) {
            // Stopped while waiting for a scan's lock.
            if ((outcome.stopped = StopRequested(stop))) outcome.error.clear();
            return outcome;
        }
    }
    const Place output = dryRun ? Place{kByPath, WithSeparator(folder)}
                                : Place{quarantine.Held(), quarantine.Folder()};
    UndoTree tree;
    bool any = false;
    for (const JournalMove& move : moves) {
        if (move.state != JournalMove::State::kDone) continue;
        // A stop takes effect between two files.
        if ((outcome.stopped = StopRequested(stop))) return outcome;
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
        quarantine.Record(JournalStateLine(move.id, JournalMove::State::kUndone), false, nullptr);
        report(move.source + ": restored from " + move.destination);
    }
    if (!any) report("nothing to undo in " + WithSeparator(folder));
    return outcome;
}

void SetMoveStepHookForTesting(MoveStepHook hook) {
    g_stepHook = hook;
}

void SetJournalOffForTesting(bool off) {
    g_journalOff = off;
}
