#include "scan/quarantine.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "fsutil/folder_helpers.h"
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
// The destination to try on attempt 1, 2, ...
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

// The file name with " (n)" inserted before its last full stop (at its end
// when it has none).
AnsiString NumberedName(const AnsiString& fileName, int n) {
    const auto dot = fileName.rfind('.');
    const auto at = dot == AnsiString::npos ? fileName.size() : dot;
    return fileName.substr(0, at) + " (" + IntToStr(n) + ")" + fileName.substr(at);
}

// A fresh name in `folder` for a copy in progress. It holds no ".rpt", so a
// copy that a crash leaves behind is never listed by a scan.
AnsiString TemporaryName(const AnsiString& folder) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    return folder + ".partial-move-" + suffix;
}

// The same file, not written to since `before` was taken.
bool SameVersion(const FileStamp& now, const FileStamp& before) {
    return SameFile(now, before) && now.size == before.size && now.mtimeNs == before.mtimeNs &&
           now.ctimeNs == before.ctimeNs;
}

// Moves `move.source` across file systems: a copy under a temporary name in
// `folder`, flushed, checked against the source, given the first free
// candidate name from `attempt` on, and only then is the source deleted. Every
// step is recorded before it is taken. On failure nothing but the source
// remains. `*used` gets the attempt whose name was claimed.
bool MoveByCopy(JournalMove& move, const AnsiString& folder, const Candidates& candidate,
                int attempt, const Recorder& record, int* used, AnsiString* error) {
    move.copied = true;
    const auto abandon = [&](const AnsiString& leftover) {
        if (!leftover.empty()) RemoveEntry(leftover, nullptr);
        record(JournalStateLine(move.id, JournalMove::State::kAbandoned), false, nullptr);
        return false;
    };
    CopySource source;
    if (!source.Open(move.source, error)) return abandon({});
    move.sourceStamp = source.Stamp();
    bool created = false;
    for (int tries = 0; tries < 100 && !created; ++tries) {
        move.temporary = TemporaryName(folder);
        move.temporaryStamp = {};
        if (!record(JournalMoveLine(move) + JournalTemporaryLine(move), true, error)) return false;
        bool taken = false;
        created = source.CreateTarget(move.temporary, &move.temporaryStamp, &taken, error);
        if (!created && !taken) return abandon({});
    }
    if (!created) {
        *error = "create(" + folder + "): no free temporary name";
        return abandon({});
    }
    if (!record(JournalTemporaryLine(move), false, error)) return abandon(move.temporary);
    Step("created");
    if (!source.FillTarget(error)) return abandon({});
    Step("copied");
    if (!source.Unchanged(error)) return abandon(move.temporary);
    for (;; ++attempt) {
        move.destination = attempt <= kMostNumberedNames ? candidate(attempt) : AnsiString();
        if (move.destination.empty()) {
            *error = "rename(" + candidate(1) + "): no free numbered name";
            return abandon(move.temporary);
        }
        if (!record(JournalMoveLine(move), true, error)) return abandon(move.temporary);
        const RenameResult claim = RenameNoReplace(move.temporary, move.destination, error);
        if (claim == RenameResult::kDone) break;
        if (claim != RenameResult::kNameTaken) return abandon(move.temporary);
    }
    Step("claimed");
    if (!SyncFolder(FolderOfPath(move.destination), error) || !source.Unchanged(error) ||
        !source.DeleteSource(error)) {
        return abandon(move.destination);
    }
    Step("source-deleted");
    record(JournalStateLine(move.id, JournalMove::State::kDone), false, nullptr);
    *used = attempt;
    return true;
}

// What became of a move that a crash interrupted, and the note that says so.
JournalMove::State SettleOne(const JournalMove& move, AnsiString* note) {
    using State = JournalMove::State;
    const FileStamp destination = StampEntry(move.destination);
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
    const FileStamp temporary = StampEntry(move.temporary);
    const bool ours = temporary.exists &&
                      (!move.temporaryStamp.exists || SameFile(temporary, move.temporaryStamp));
    if (!move.temporary.empty() && ours) {
        if (!source.exists) {
            *note = "kept " + move.temporary + ", the only copy of " + move.source +
                    ", whose move was interrupted";
        } else if (RemoveEntry(move.temporary, nullptr)) {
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
    folder_ = WithSeparator(folder);
    const auto waiting = [&] {
        if (note) note("waiting for another scan into " + folder_ + " to finish");
    };
    AnsiString text;
    if (!journal_.Open(folder_ + kJournalName, waiting, error) || !journal_.ReadAll(&text, error)) {
        return false;
    }
    std::vector<JournalMove> moves = ParseJournal(text);
    AnsiString settled;
    for (const JournalMove& move : moves) {
        nextId_ = std::max(nextId_, move.id + 1);
        if (move.state != JournalMove::State::kOpen) continue;
        AnsiString line;
        const JournalMove::State state = SettleOne(move, &line);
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
    if (unsettled_) return Record(kJournalHeader, false, error);  // keep what is unsettled
    nextId_ = 1;
    return journal_.Truncate(error) && Record(kJournalHeader, false, error);
}

AnsiString Quarantine::Candidate(const AnsiString& fileName, int attempt) const {
    return folder_ + (attempt == 1 ? fileName : NumberedName(fileName, attempt));
}

bool Quarantine::Move(const AnsiString& path, Moved* moved, AnsiString* error) {
    const AnsiString fileName = FileNameOf(path);
    moved->alreadyThere = false;
    moved->numbered = false;
    // Met again in the output folder by a later scan: it is already there.
    if (IsSameFile(path, folder_ + fileName)) {
        moved->destination = folder_ + fileName;
        moved->alreadyThere = true;
        return true;
    }
    if (!generationStarted_ && !StartGeneration(error)) return false;
    const Recorder record = [this](const AnsiString& line, bool sync, AnsiString* e) {
        return Record(line, sync, e);
    };
    const Candidates candidate = [&](int attempt) { return Candidate(fileName, attempt); };
    int& next = nextAttempt_[fileName];
    JournalMove move;
    move.id = nextId_++;
    move.source = path;
    move.sourceStamp = StampEntry(path);
    for (int attempt = std::max(1, next); attempt <= kMostNumberedNames; ++attempt) {
        move.destination = candidate(attempt);
        if (!Record(JournalMoveLine(move), false, error)) return false;
        switch (RenameNoReplace(path, move.destination, error)) {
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
                if (!MoveByCopy(move, folder_, candidate, attempt, record, &used, error)) {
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
    *error = "rename(" + candidate(1) + "): no free numbered name";
    Record(JournalStateLine(move.id, JournalMove::State::kAbandoned), false, nullptr);
    return false;
}

namespace {

// Why the file a move put at `move.destination` cannot go back, or empty.
AnsiString WhyNotRestorable(const JournalMove& move) {
    const FileStamp now = StampEntry(move.destination);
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

bool MoveBack(const JournalMove& move, AnsiString* error) {
    const AnsiString folder = FolderOfPath(move.source);
    if (!folder.empty() && !FolderIsPresent(folder) && !CreateFolderPath(folder)) {
        *error = "mkdir(" + folder + "): the folder could not be made again";
        return false;
    }
    switch (RenameNoReplace(move.destination, move.source, error)) {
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
    JournalMove back;
    back.source = move.destination;
    const Recorder none = [](const AnsiString&, bool, AnsiString*) { return true; };
    int used = 0;
    return MoveByCopy(
        back, folder, [&](int attempt) { return attempt == 1 ? move.source : ""; }, 1, none, &used,
        error);
}

}  // namespace

UndoOutcome UndoLastScan(const AnsiString& folder, bool dryRun, const NoteSink& report,
                         const NoteSink& note) {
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
    } else if (!quarantine.Open(folder, note, &outcome.error) ||
               !quarantine.ReadMoves(&moves, &outcome.error)) {
        return outcome;
    }
    bool any = false;
    for (const JournalMove& move : moves) {
        if (move.state != JournalMove::State::kDone) continue;
        any = true;
        const AnsiString why = WhyNotRestorable(move);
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
        if (!MoveBack(move, &error)) {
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
