/*
 * Keeps the account's journal of moves into one output folder in the account's state folder, and
 * drives its settling. Open takes the folder's lock; FindFile picks the journal by a hash of the
 * folder's canonical path and accepts it only when its recorded path and folder identity match;
 * ReadFile streams it line by line into a JournalParser; and SettleMoves resolves what a crash
 * left open, after which an earlier version's journal in the output folder is taken over. During a
 * scan, Begin's first call rewrites the file through WriteAfresh, starting a new record, and
 * Record appends lines, prefixed by the done lines DoneLater queued. Open must succeed before
 * Begin or Record can write.
 */
#include "scan/move_journal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/file_services.h"
#include "platform/path.h"
#include "platform/test_seams.h"
#include "scan/entry_place.h"
#include "scan/journal_settle.h"
#include "scan/log_text.h"

namespace {

// Only journals starting with kHeader are matched by FindFile; the legacy header is read only from
// the output folder's old journal.
constexpr std::string_view kHeader = "rptscan move journal 2";
constexpr std::string_view kLegacyHeader = "rptscan move journal 1";
// No real line comes near it: a longer one is skipped, so that reading a
// journal takes bounded memory per line.
constexpr std::size_t kMostLineBytes = 64 * 1024;

bool g_journalOff = false;

// Fixed width, lowercase, most significant digit first: 255 gives "00000000000000ff".
AnsiString Hex64(std::uint64_t value) {
    static constexpr char kHex[] = "0123456789abcdef";
    AnsiString out(16, '0');
    for (int i = 15; i >= 0; --i, value >>= 4) out[static_cast<std::size_t>(i)] = kHex[value & 15];
    return out;
}

// FNV-1a: the journal's name only has to spread paths; the path recorded
// inside tells two folders apart.
std::uint64_t HashOf(const AnsiString& text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

}  // namespace

MoveJournal::~MoveJournal() {
    // Done lines queued by DoneLater are written on the way out, appended with an empty line and
    // no sync; a failure there goes unreported.
    if (!pending_.empty()) Record({}, false, nullptr);
}

AnsiString MoveJournal::Identity() const {
    return JournalOriginLine(canonical_, identity_);
}

bool MoveJournal::ReadFile(PrivateFile& file, std::int64_t limit, JournalParser* parser,
                           AnsiString* error) {
    // A negative `limit` reads without a size bound; a non-negative one rejects the file both
    // before and while reading, in case it grows.
    const FileStamp stamp = file.Stamp();
    if (limit >= 0 && stamp.size > limit) {
        *error = "read(" + file.Path() + "): " + std::to_string(stamp.size) +
                 " bytes, more than any journal holds; it is not used";
        return false;
    }
    AnsiString line;
    std::size_t lineBytes = 0;
    bool skipping = false;
    std::vector<char> buffer(64 * 1024);
    std::int64_t offset = 0;
    for (;;) {
        std::size_t got = 0;
        if (!file.ReadAt(offset, buffer.data(), buffer.size(), &got, error)) return false;
        if (got == 0) return true;  // a last line without its end was cut short
        offset += static_cast<std::int64_t>(got);
        if (limit >= 0 && offset > limit) {
            *error = "read(" + file.Path() + "): it grew past any journal's size; it is not used";
            return false;
        }
        // Splits the chunk at each newline; a line that runs past the chunk end stays in `line`
        // and continues with the next chunk.
        for (std::size_t at = 0; at < got;) {
            const char* end =
                static_cast<const char*>(std::memchr(buffer.data() + at, '\n', got - at));
            const std::size_t stop = end ? static_cast<std::size_t>(end - buffer.data()) : got;
            if (!skipping) {
                // A line longer than kMostLineBytes is dropped whole, but its bytes are still
                // counted, so the byte count given to the parser stays exact.
                if (line.size() + (stop - at) > kMostLineBytes) {
                    skipping = true;
                    line.clear();
                } else {
                    line.append(buffer.data() + at, stop - at);
                }
            }
            lineBytes += stop - at;
            if (!end) break;
            // The +1 counts the newline: "ab\n" reports 3 bytes, then hands "ab" to Line.
            parser->Bytes(lineBytes + 1);
            if (!skipping) parser->Line(line);
            line.clear();
            lineBytes = 0;
            skipping = false;
            at = stop + 1;
        }
    }
}

// Finds the account's journal of the output folder in its state folder:
// the one whose recorded folder is this one. A journal of an earlier folder
// at the same place (its identity differs) is set aside, once, and kept.
bool MoveJournal::FindFile(bool create, bool change, AnsiString* error) {
    found_ = false;
    switch (OpenStateFolder(create, &state_, &statePath_, error)) {
        case PrivateResult::kOpened:
            break;
        case PrivateResult::kMissing:
            return true;
        case PrivateResult::kFailed:
            return false;
    }
    if (!CanonicalFolderText(output_, folder_, &canonical_, error)) return false;
    identity_ = StampFolder(output_);
    const AnsiString base = Hex64(HashOf(canonical_));
    // Up to 16 names per hash: base.journal, then base-2.journal through base-16.journal, moving
    // to the next name when a slot belongs to another folder.
    for (int n = 1; n <= 16; ++n) {
        name_ = base + (n > 1 ? "-" + std::to_string(n) : AnsiString()) + ".journal";
        const AnsiString path = statePath_ + name_;
        switch (file_.Open(state_.get(), name_, path,
                           change ? PrivateFile::Mode::kWrite : PrivateFile::Mode::kRead, error)) {
            // A free slot ends the search; with nothing found, the first rewrite creates the file
            // under name_.
            case PrivateResult::kMissing:
                return true;
            case PrivateResult::kFailed:
                return false;
            case PrivateResult::kOpened:
                break;
        }
        JournalParser parser;
        if (!ReadFile(file_, -1, &parser, error)) return false;
        // Only a current-format journal with a recorded origin can be matched to a folder;
        // anything else in this slot is treated as unreadable.
        const bool readable = parser.Header() == kHeader && parser.OriginStamp().exists;
        if (readable && parser.Origin() != canonical_) continue;  // another folder's
        // Same path and same folder identity means this folder's journal. Same path with another
        // identity means the folder was replaced since, and it falls through with the unreadable
        // case.
        if (readable && SameFile(parser.OriginStamp(), identity_)) {
            if (parser.CarriedTooLarge() && !carriedNoted_) {
                carriedNoted_ = true;
                Note("the moves carried over in " + path +
                     " take more than any journal carries; they are not settled");
            }
            found_ = true;
            moves_ = std::move(parser.Moves());
            recordStart_ = parser.RecordStart();
            // New ids continue past every recorded one, so ids stay unique within the journal.
            for (const JournalMove& move : moves_) nextId_ = std::max(nextId_, move.id + 1);
            return true;
        }
        file_.Close();
        if (!change) return true;
        const AnsiString aside = name_ + ".old";
        Note((readable ? path + " is the journal of an earlier folder at " + canonical_
                       : path + " is no journal this version reads") +
             "; it is kept as " + statePath_ + aside + " and not used");
        // Renaming the file aside frees name_ for this folder, whose journal is then written
        // afresh.
        return ReplaceEntryIn(state_.get(), name_, aside, path, error);
    }
    *error = "open(" + statePath_ + base + ".journal): no free journal name for " + canonical_;
    return false;
}

bool MoveJournal::Open(FolderHandle output, const AnsiString& folder, Use use, const NoteSink& note,
                       int waitSeconds, AnsiString* error) {
    note_ = note;
    folder_ = folder;
    output_ = output;
    const Place place{output_, folder_};
    PrivateFile legacyFile;
    // kLook changes nothing: no lock, no settling, and a legacy journal is read only when the
    // account has none of its own.
    if (use == Use::kLook) {
        if (!FindFile(false, false, error)) return false;
        // What an undo would take over from an earlier version's journal.
        JournalParser parser;
        if (!found_ && OpenLegacy(place, &legacyFile) &&
            ReadFile(legacyFile, kMostForeignJournalBytes, &parser, error) &&
            parser.Header() == kLegacyHeader) {
            moves_ = std::move(parser.Moves());
        }
        return true;
    }
    const bool legacy = OpenLegacy(place, &legacyFile);
    // Checking before taking the lock means an undo of a folder with no journal leaves no lock
    // file in it.
    if (use == Use::kUndo && !legacy) {
        // Nothing is made, not even the lock, where there is nothing to undo.
        if (!FindFile(false, false, error)) return false;
        if (!found_) return true;
        file_.Close();
    }
    const auto waiting = [&] { Note("waiting for another scan into " + folder_ + " to finish"); };
    if (!lock_.Open(output_, kLockName, folder_ + kLockName, waitSeconds, waiting, error) ||
        !FindFile(use == Use::kScan || legacy, true, error)) {
        return false;
    }
    bool stopped = false;
    // Lets settling write the lines of re-made copies into this journal as it goes.
    const Recorder record = [this](const AnsiString& line, bool sync, AnsiString* e) {
        return Record(line, sync, e);
    };
    // An undo puts the held originals of the moves it undoes back itself.
    const AnsiString settled = SettleMoves(moves_, place, note_, &record, stop_, &stopped,
                                           use == Use::kUndo ? recordStart_ : SIZE_MAX);
    // State lines are written and synced before the stop is reported, so a stop still records what
    // was settled before it.
    if (!settled.empty() && !Record(settled, true, error)) return false;
    if (stopped) {
        *error = "settle(" + folder_ + "): " + kStoppedReason;
        return false;
    }
    // The legacy journal is taken only after this journal's own moves are settled and recorded.
    if (legacy) TakeLegacy(place, legacyFile);
    if (use == Use::kScan) NoteForeignCopies();
    return true;
}

// The copies in progress in the output folder that this journal did not
// make: another account's interrupted moves, theirs to settle. Each is
// named once and left.
void MoveJournal::NoteForeignCopies() {
    class Copies : public FolderEntrySink {
      public:
        void Entry(const char* name, std::size_t length, EntryKind) override {
            const std::string_view text(name, length);
            // Entries named with the copy prefix are gathered during the listing and compared with
            // the journal afterwards.
            if (text.starts_with(kTemporaryPrefix)) names.emplace_back(text);
        }
        std::vector<AnsiString> names;
    } copies;
    FolderHandle listed;
    if (!ReopenFolder(output_, folder_, FolderAccess::kList, &listed, nullptr)) return;
    const OwnedFolder held(listed);
    ReadFolderEntries(held.get(), folder_, copies, nullptr);
    for (const AnsiString& name : copies.names) {
        // Only forward moves' temporaries lie in the output folder; undo copies are made in the
        // source tree.
        const bool ours = std::any_of(moves_.begin(), moves_.end(), [&](const JournalMove& move) {
            return !move.back && FileNameOf(move.temporary) == name;
        });
        if (!ours) {
            Note("left " + folder_ + PrintableText(name) +
                 ": a copy in progress that this account's journal did not make");
        }
    }
}

// An earlier version's journal in the output folder: settled and retired
// when this account wrote it and nobody else can have, else left untouched.
bool MoveJournal::OpenLegacy(const Place& output, PrivateFile* legacy) {
    const EntryAt entry = output.Entry(kLegacyJournalName);
    if (!StampEntry(entry).exists) return false;
    AnsiString error;
    const PrivateResult opened = legacy->Open(output.handle, kLegacyJournalName, entry.path,
                                              PrivateFile::Mode::kRead, &error);
    // A file that is too large counts as a failure and is reported like a failed open.
    if (opened == PrivateResult::kOpened && legacy->Stamp().size > kMostForeignJournalBytes) {
        error = "read(" + entry.path + "): " + std::to_string(legacy->Stamp().size) +
                " bytes, more than any journal holds";
    } else if (opened == PrivateResult::kOpened) {
        return true;
    }
    // A missing file is passed over silently; every other failure is noted and the file is left as
    // it is.
    if (opened != PrivateResult::kMissing) {
        Note("left " + entry.path + " untouched and did not act on it: " + error);
    }
    legacy->Close();
    return false;
}

void MoveJournal::TakeLegacy(const Place& output, PrivateFile& legacy) {
    const EntryAt entry = output.Entry(kLegacyJournalName);
    AnsiString error;
    JournalParser parser;
    if (!ReadFile(legacy, kMostForeignJournalBytes, &parser, &error)) {
        Note("left " + entry.path + " untouched and did not act on it: " + error);
        return;
    }
    legacy.Close();
    if (parser.Header() != kLegacyHeader) {
        Note("left " + entry.path + " untouched: it is no journal this program wrote");
        return;
    }
    std::vector<JournalMove>& moves = parser.Moves();
    // Settled with no recorder and no stop, so its held originals stay open and are carried over.
    SettleMoves(moves, output, note_);
    std::vector<JournalMove> open;
    std::vector<JournalMove> record;
    // Only open and done moves are kept; renumbering after nextId_ keeps their ids apart from this
    // journal's, and clearing `back` makes every kept move count as a forward move.
    for (JournalMove& move : moves) {
        // Numbered anew after this journal's own.
        move.id = nextId_++;
        move.back = false;
        if (move.state == JournalMove::State::kOpen) {
            open.push_back(move);
        } else if (move.state == JournalMove::State::kDone) {
            record.push_back(move);
        }
    }
    bool kept;
    // With a journal of its own, the open legacy moves are appended to it without starting a new
    // record.
    if (found_) {
        // The journal's own last record stays the one to undo.
        AnsiString lines;
        AnsiString tree;
        for (const JournalMove& move : open) lines += JournalMoveLines(move, &tree);
        kept = lines.empty() || Record(lines, true, &error);
        moves_.insert(moves_.end(), open.begin(), open.end());
    } else {
        // Without one, the open moves go first in moves_ so that WriteAfresh carries them, and the
        // done ones become the record an undo works from.
        moves_.insert(moves_.begin(), open.begin(), open.end());
        kept = WriteAfresh(record, &error);
    }
    // The legacy file is removed only after its moves are written here; otherwise it is left for
    // the next open.
    if (!kept || !RemoveEntry(entry, &error)) {
        Note("could not retire " + entry.path + ": " + error);
        return;
    }
    Note("retired " + entry.path + "; its moves are kept in " + statePath_ + name_);
}

// Writes the journal anew: what is unsettled carried over, then a record
// holding `record`, which becomes the last record. Atomic: a crash leaves
// the old journal or the new one.
bool MoveJournal::WriteAfresh(const std::vector<JournalMove>& record, AnsiString* error) {
    std::vector<const JournalMove*> carried;
    for (const JournalMove& move : moves_) {
        if (move.state == JournalMove::State::kOpen) carried.push_back(&move);
    }
    // The oldest are dropped: 1200 open moves lose the first 200.
    if (carried.size() > kMostCarriedMoves) {
        Note(std::to_string(static_cast<std::int64_t>(carried.size() - kMostCarriedMoves)) +
             " of the oldest unsettled moves into " + folder_ + " are no longer carried over");
        carried.erase(carried.begin(), carried.end() - kMostCarriedMoves);
    }
    // Layout: header, origin line, a "C" line before the carried moves, and an "R" line before the
    // record.
    AnsiString text = AnsiString(kHeader) + "\n" + Identity() + "C\n";
    AnsiString tree;
    for (const JournalMove* move : carried) text += JournalMoveLines(*move, &tree);
    text += "R\n";
    tree.clear();
    for (const JournalMove& move : record) text += JournalMoveLines(move, &tree);
    if (record.empty() && !tree_.empty()) text += JournalTreeLine(tree_);
    const AnsiString fresh = name_ + ".new";
    // Any leftover .new file from an interrupted rewrite is removed, so the create-new open below
    // can succeed.
    RemoveEntry(EntryAt{state_.get(), fresh, statePath_ + fresh}, nullptr);
    PrivateFile out;
    if (out.Open(state_.get(), fresh, statePath_ + fresh, PrivateFile::Mode::kCreateNew, error) !=
        PrivateResult::kOpened) {
        if (error->empty()) *error = "open(" + statePath_ + fresh + "): the name is taken";
        return false;
    }
    if (!out.Append(text, error) || !out.Sync(error)) return false;
    out.Close();
    // The old handle is closed before the rename replaces the file it refers to; file_ is then
    // reopened on the new one.
    file_.Close();
    if (!ReplaceEntryIn(state_.get(), fresh, name_, statePath_ + name_, error) ||
        !SyncFolder(state_.get(), statePath_, error) ||
        file_.Open(state_.get(), name_, statePath_ + name_, PrivateFile::Mode::kWrite, error) !=
            PrivateResult::kOpened) {
        return false;
    }
    found_ = true;
    std::vector<JournalMove> kept;
    for (const JournalMove* move : carried) kept.push_back(*move);
    recordStart_ = kept.size();
    kept.insert(kept.end(), record.begin(), record.end());
    moves_ = std::move(kept);
    return true;
}

std::vector<JournalMove> MoveJournal::LastRecord() const {
    // The record is the tail of moves_ starting at recordStart_, as FindFile read it or
    // WriteAfresh set it.
    return {moves_.begin() + static_cast<std::ptrdiff_t>(recordStart_), moves_.end()};
}

std::vector<JournalMove> MoveJournal::HeldMoves() const {
    std::vector<JournalMove> held;
    for (const JournalMove& move : moves_) {
        if (move.state == JournalMove::State::kOpen && !move.held.empty()) held.push_back(move);
    }
    return held;
}

bool MoveJournal::Record(const AnsiString& line, bool sync, AnsiString* error) {
    if (g_journalOff) return true;
    if (!file_.IsOpen()) {
        if (error) *error = "write(" + statePath_ + name_ + "): the journal is not open";
        return false;
    }
    // Queued done lines go first, in the same append, and are cleared whether or not the write
    // succeeded.
    const bool written =
        pending_.empty() ? file_.Append(line, error) : file_.Append(pending_ + line, error);
    pending_.clear();
    return written && (!sync || file_.Sync(error));
}

void MoveJournal::DoneLater(int id) {
    // Nothing is written yet; the line goes out with the next Record call or in the destructor.
    pending_ += JournalStateLine(id, JournalMove::State::kDone);
}

bool MoveJournal::Begin(JournalMove* move, AnsiString* error) {
    // Only the first call on an object rewrites the file; later moves of the same scan go into the
    // same record.
    if (!recordStarted_) {
        // The first move of a scan starts a new record: only the last scan's
        // moves can be undone, and only what is unsettled is carried over.
        if (!g_journalOff && !WriteAfresh({}, error)) return false;
        recordStarted_ = true;
    }
    move->id = nextId_++;
    return true;
}

void SetJournalOffForTesting(bool off) {
    g_journalOff = off;
}
