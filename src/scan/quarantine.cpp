#include "scan/quarantine.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "platform/file_services.h"
#include "platform/path.h"
#include "scan/test_seams.h"

namespace {

MoveStepHook g_stepHook = nullptr;

constexpr int kMostNumberedNames = 100000;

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

// The identity of the folder the entry lies in (`exists` false when it
// cannot be told).
FileStamp FolderStampOf(const EntryAt& entry) {
    if (entry.folder != kByPath) return StampFolder(entry.folder);
    FolderHandle parent;
    if (!OpenFolder(FolderOfPath(entry.path), FolderAccess::kLookUp, &parent, nullptr)) {
        return {};
    }
    const OwnedFolder held(parent);
    return StampFolder(parent);
}

// A fresh name for a copy in progress. It holds no ".rpt", so a copy that a
// crash leaves behind is never listed by a scan.
AnsiString TemporaryName() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    return AnsiString(".partial-move-") + suffix;
}

}  // namespace

bool MoveByCopy(JournalMove& move, const EntryAt& from, const Place& to,
                const Candidates& candidate, int attempt, const Recorder& record, int* used,
                AnsiString* error, std::vector<AnsiString>* notKept, const StopToken* stop) {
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
    MoveStepReached("created");
    if (!source.FillTarget(error)) return abandon(nullptr);
    MoveStepReached("copied");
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
    MoveStepReached("claimed");
    if (!to.Sync(error) || !source.Unchanged(error) || !source.DeleteSource(error)) {
        return abandon(&destination);
    }
    MoveStepReached("source-deleted");
    record(JournalStateLine(move.id, JournalMove::State::kDone), false, nullptr);
    *used = attempt;
    if (notKept) notKept->insert(notKept->end(), source.NotKept().begin(), source.NotKept().end());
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
    journal_.SetStop(stop_);
    return journal_.Open(held_.get(), folder_, MoveJournal::Use::kScan, note, waitSeconds, error);
}

void Quarantine::WarnNotKept(const std::vector<AnsiString>& notKept) {
    for (const AnsiString& what : notKept) {
        if (!warned_.insert(what).second || !note_) continue;
        note_("warning: files moved into " + folder_ + " lose " + what +
              ", which that file system does not take");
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
    const Recorder record = [this](const AnsiString& line, bool sync, AnsiString* e) {
        return journal_.Record(line, sync, e);
    };
    const Candidates candidate = [&](int attempt) {
        return attempt == 1 ? fileName : NumberedName(fileName, attempt);
    };
    int& next = nextAttempt_[fileName];
    JournalMove move;
    if (!journal_.Begin(&move, error)) return false;
    move.source = path;
    move.sourceStamp = sourceStamp;
    for (int attempt = std::max(1, next); attempt <= kMostNumberedNames; ++attempt) {
        const EntryAt destination = output.Entry(candidate(attempt));
        move.destination = destination.path;
        if (!journal_.Record(JournalMoveLine(move), false, error)) return false;
        switch (RenameNoReplace(from, destination, error)) {
            case RenameResult::kDone:
                MoveStepReached("renamed");
                // A rename is atomic: its "done" may wait for the next line,
                // and a crash before then is settled from the file itself.
                journal_.DoneLater(move.id);
                next = attempt + 1;
                moved->destination = move.destination;
                moved->numbered = attempt > 1;
                return true;
            case RenameResult::kNameTaken:
                continue;
            case RenameResult::kOtherVolume: {
                int used = 0;
                std::vector<AnsiString> notKept;
                if (!MoveByCopy(move, from, output, candidate, attempt, record, &used, error,
                                &notKept, stop_)) {
                    return false;
                }
                WarnNotKept(notKept);
                next = used + 1;
                moved->destination = move.destination;
                moved->numbered = used > 1;
                return true;
            }
            case RenameResult::kFailed:
                record(JournalStateLine(move.id, JournalMove::State::kAbandoned), false, nullptr);
                return false;
        }
    }
    next = kMostNumberedNames + 1;
    *error = "rename(" + output.Entry(fileName).path + "): no free numbered name";
    record(JournalStateLine(move.id, JournalMove::State::kAbandoned), false, nullptr);
    return false;
}

void MoveStepReached(const char* step) {
    if (g_stepHook) g_stepHook(step);
}

void SetMoveStepHookForTesting(MoveStepHook hook) {
    g_stepHook = hook;
}
