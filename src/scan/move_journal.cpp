#include "scan/move_journal.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/file_services.h"
#include "platform/path.h"
#include "platform/test_seams.h"
#include "scan/entry_place.h"
#include "scan/held_original.h"
#include "scan/log_text.h"

namespace {

constexpr std::string_view kHeader = "rptscan move journal 2";
constexpr std::string_view kLegacyHeader = "rptscan move journal 1";
// No real line comes near it: a longer one is skipped, so that reading a
// journal takes bounded memory per line.
constexpr std::size_t kMostLineBytes = 64 * 1024;

// Backslash, tab, and every byte below 0x20 or 0x7F as an escape, so that a
// path always stays within its field and its line.
AnsiString Escape(const AnsiString& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    AnsiString out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool Unescape(std::string_view text, AnsiString* out) {
    out->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            *out += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '\\') {
            *out += '\\';
            ++i;
        } else if (i + 3 < text.size() && text[i + 1] == 'x' && HexDigit(text[i + 2]) >= 0 &&
                   HexDigit(text[i + 3]) >= 0) {
            *out += static_cast<char>(HexDigit(text[i + 2]) * 16 + HexDigit(text[i + 3]));
            i += 3;
        } else {
            return false;
        }
    }
    return true;
}

AnsiString Number(std::int64_t value) {
    return std::to_string(value);
}

template <typename T>
bool ParseNumber(std::string_view text, T* value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc() && end == text.data() + text.size();
}

std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos) return fields;
        start = tab + 1;
    }
}

AnsiString StampFields(const FileStamp& s) {
    return Number(static_cast<std::int64_t>(s.device)) + "\t" +
           Number(static_cast<std::int64_t>(s.inode)) + "\t" + Number(s.size) + "\t" +
           Number(s.mtimeNs) + "\t" + Number(s.ctimeNs);
}

bool ParseStamp(const std::vector<std::string_view>& f, std::size_t at, FileStamp* s) {
    s->exists = true;
    return ParseNumber(f[at], &s->device) && ParseNumber(f[at + 1], &s->inode) &&
           ParseNumber(f[at + 2], &s->size) && ParseNumber(f[at + 3], &s->mtimeNs) &&
           ParseNumber(f[at + 4], &s->ctimeNs);
}

constexpr char StateLetter(JournalMove::State state) {
    switch (state) {
        case JournalMove::State::kDone:
            return 'D';
        case JournalMove::State::kAbandoned:
            return 'A';
        case JournalMove::State::kUndone:
            return 'U';
        case JournalMove::State::kOpen:
            break;
    }
    return '?';
}

}  // namespace

AnsiString JournalMoveLine(const JournalMove& move) {
    const char* kind =
        move.back ? (move.copied ? "backcopy" : "back") : (move.copied ? "copy" : "same");
    AnsiString line = "M\t" + Number(move.id) + "\t" + kind + "\t" + Escape(move.source) + "\t" +
                      Escape(move.destination) + "\t" + StampFields(move.sourceStamp);
    if (move.back) line += "\t" + Number(move.undoes);
    return line + "\n";
}

AnsiString JournalTemporaryLine(const JournalMove& move) {
    AnsiString line = "T\t" + Number(move.id) + "\t" + Escape(move.temporary);
    if (move.temporaryStamp.exists) {
        line += "\t" + Number(static_cast<std::int64_t>(move.temporaryStamp.device)) + "\t" +
                Number(static_cast<std::int64_t>(move.temporaryStamp.inode));
    }
    return line + "\n";
}

AnsiString JournalHeldLine(const JournalMove& move) {
    AnsiString line = "H\t" + Number(move.id) + "\t" + Escape(move.held);
    if (move.heldStamp.exists) line += "\t" + StampFields(move.heldStamp);
    return line + "\n";
}

AnsiString JournalStateLine(int id, JournalMove::State state) {
    return AnsiString(1, StateLetter(state)) + "\t" + Number(id) + "\n";
}

AnsiString JournalTreeLine(const AnsiString& sourceFolder) {
    return "S\t" + Escape(sourceFolder) + "\n";
}

void JournalParser::Bytes(std::size_t size) {
    if (inRecord_ || carriedTooLarge_) return;
    carriedBytes_ += static_cast<std::int64_t>(size);
    if (carriedBytes_ <= kMostForeignJournalBytes) return;
    carriedTooLarge_ = true;
    moves_.clear();
    index_.clear();
}

void JournalParser::Line(std::string_view line) {
    if (first_) {
        first_ = false;
        header_ = line;
        return;
    }
    const std::vector<std::string_view> f = Fields(line);
    if (f.size() == 4 && f[0] == "O") {
        FileStamp stamp;
        if (Unescape(f[1], &origin_) && ParseNumber(f[2], &stamp.device) &&
            ParseNumber(f[3], &stamp.inode)) {
            stamp.exists = true;
            originStamp_ = stamp;
        } else {
            origin_.clear();
        }
        return;
    }
    if (f.size() == 1 && f[0] == "R") {
        inRecord_ = true;
        recordStart_ = moves_.size();
        tree_.clear();
        return;
    }
    if (f.size() == 2 && f[0] == "S") {
        if (!Unescape(f[1], &tree_)) tree_.clear();
        return;
    }
    int id = 0;
    if (carriedTooLarge_ && !inRecord_) return;
    if (f.size() < 2 || f[0].size() != 1 || !ParseNumber(f[1], &id)) return;
    const auto known =
        std::lower_bound(index_.begin(), index_.end(), std::make_pair(id, std::size_t{0}));
    const bool isKnown = known != index_.end() && known->first == id;
    const char kind = f[0][0];
    if (kind == 'M' && f.size() >= 10) {
        JournalMove move;
        move.id = id;
        move.tree = tree_;
        const bool back = f[2] == "back" || f[2] == "backcopy";
        if (!(back || f[2] == "same" || f[2] == "copy") || f.size() != (back ? 11u : 10u)) return;
        move.back = back;
        move.copied = f[2] == "copy" || f[2] == "backcopy";
        if (!Unescape(f[3], &move.source) || !Unescape(f[4], &move.destination) ||
            !ParseStamp(f, 5, &move.sourceStamp) || (back && !ParseNumber(f[10], &move.undoes))) {
            return;
        }
        if (!isKnown) {
            index_.insert(known, {id, moves_.size()});
            moves_.push_back(std::move(move));
        } else {
            JournalMove& old = moves_[known->second];
            old.copied = move.copied;
            old.destination = move.destination;
            old.sourceStamp = move.sourceStamp;
        }
    } else if (!isKnown) {
        return;
    } else if (kind == 'T' && (f.size() == 3 || f.size() == 5)) {
        JournalMove& move = moves_[known->second];
        FileStamp stamp;
        if (!Unescape(f[2], &move.temporary)) return;
        if (f.size() == 5) {
            stamp.exists = ParseNumber(f[3], &stamp.device) && ParseNumber(f[4], &stamp.inode);
        }
        move.temporaryStamp = stamp;
    } else if (kind == 'H' && (f.size() == 3 || f.size() == 8)) {
        JournalMove& move = moves_[known->second];
        FileStamp stamp;
        if (!Unescape(f[2], &move.held) || (f.size() == 8 && !ParseStamp(f, 3, &stamp))) {
            move.held.clear();
            return;
        }
        move.heldStamp = f.size() == 8 ? stamp : FileStamp{};
    } else if (f.size() == 2 && (kind == 'D' || kind == 'A' || kind == 'U')) {
        moves_[known->second].state = kind == 'D'   ? JournalMove::State::kDone
                                      : kind == 'A' ? JournalMove::State::kAbandoned
                                                    : JournalMove::State::kUndone;
    }
}

namespace {

bool g_journalOff = false;

bool IsPlainName(const AnsiString& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(kPathSeparators) == AnsiString::npos;
}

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

// The lines that bring one move into a journal written afresh, after the
// tree line when its tree differs from `*tree`.
AnsiString MoveLines(const JournalMove& move, AnsiString* tree) {
    AnsiString lines;
    if (move.tree != *tree) {
        *tree = move.tree;
        lines += JournalTreeLine(move.tree);
    }
    lines += JournalMoveLine(move);
    if (!move.temporary.empty()) lines += JournalTemporaryLine(move);
    if (!move.held.empty()) lines += JournalHeldLine(move);
    if (move.state != JournalMove::State::kOpen) lines += JournalStateLine(move.id, move.state);
    return lines;
}

// The entry a recorded path names below its tree, when it can be reached.
struct Reached {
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

    JournalMove::State Settle(JournalMove& move, AnsiString* note) {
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
        return move.back ? SettleBack(move, note) : SettleForward(move, note);
    }

  private:
    using State = JournalMove::State;

    State SettleForward(JournalMove& move, AnsiString* note) {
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
        if (SameFile(destination, move.temporaryStamp)) {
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
        if (move.temporary.empty()) {
            *note = stays;
            return State::kAbandoned;
        }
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
        if (!SameFile(now, move.temporaryStamp)) {
            *note = "left " + move.temporary + ": this account's journal did not make it";
            return State::kAbandoned;
        }
        if (!unreachable.empty()) {
            *note = "kept " + move.temporary + ", the copy of " + original +
                    ", whose move was interrupted: " + unreachable;
            return State::kOpen;
        }
        if (!originalStands) {
            // Carried over, and said again, until someone takes care of it.
            *note = "kept " + move.temporary + ", the only copy of " + original +
                    ", whose move was interrupted";
            return State::kOpen;
        }
        if (!RemoveEntry(copy, nullptr)) {
            *note = "could not remove the incomplete copy " + move.temporary + " of " + original;
            return State::kOpen;
        }
        *note =
            "removed the incomplete copy " + move.temporary + " of " + original + ", which stays";
        return State::kAbandoned;
    }

    const Place& output_;
    RecordedTrees& trees_;
    const Recorder* record_;
    const StopToken* stop_;
};

// Settles every open move, until a stop is requested (`*stopped`; the rest
// stay open for the next scan); answers the lines that record the outcome.
// Held originals of the moves from `keepHeldFrom` on are left as they are.
AnsiString SettleMoves(std::vector<JournalMove>& moves, const Place& output, const NoteSink& note,
                       const Recorder* record = nullptr, const StopToken* stop = nullptr,
                       bool* stopped = nullptr, std::size_t keepHeldFrom = SIZE_MAX) {
    RecordedTrees trees;
    Settler settler(output, trees, record, stop);
    AnsiString lines;
    for (std::size_t i = 0; i < moves.size(); ++i) {
        JournalMove& move = moves[i];
        if (move.state != JournalMove::State::kOpen) continue;
        if (i >= keepHeldFrom && !move.held.empty()) continue;
        if (StopRequested(stop)) {
            if (stopped) *stopped = true;
            break;
        }
        AnsiString line;
        move.state = settler.Settle(move, &line);
        if (note) note(line);
        if (move.state == JournalMove::State::kOpen) continue;
        lines += JournalStateLine(move.id, move.state);
        if (!move.back || move.state != JournalMove::State::kDone) continue;
        for (JournalMove& undone : moves) {
            if (undone.id != move.undoes || undone.back) continue;
            undone.state = JournalMove::State::kUndone;
            lines += JournalStateLine(undone.id, undone.state);
        }
    }
    return lines;
}

}  // namespace

RecordedTrees::Result RecordedTrees::Reach(const AnsiString& tree, const AnsiString& path,
                                           bool create, OwnedFolder* folder, AnsiString* name,
                                           AnsiString* why) {
    if (tree.empty()) {
        *why = path + ": the journal names no source folder for it";
        return Result::kRefused;
    }
    const AnsiString base = WithSeparator(tree);
    if (path.size() <= base.size() || path.compare(0, base.size(), base) != 0) {
        *why = path + ": lies outside its recorded source folder " + base;
        return Result::kRefused;
    }
    std::vector<AnsiString> parts;
    for (std::size_t at = base.size();;) {
        const std::size_t end = path.find_first_of(kPathSeparators, at);
        parts.push_back(path.substr(at, end == AnsiString::npos ? end : end - at));
        if (!IsPlainName(parts.back())) {
            *why = path + ": not a plain path below its recorded source folder";
            return Result::kRefused;
        }
        if (end == AnsiString::npos) break;
        at = end + 1;
    }
    if (base != text_) {
        text_ = base;
        FolderHandle opened;
        held_.Reset(OpenFolder(base, FolderAccess::kLookUp, &opened, &error_) ? opened : kNoFolder);
    }
    if (!held_.held()) {
        *why = error_;
        return Result::kMissing;
    }
    FolderHandle copy;
    if (!ReopenFolder(held_.get(), base, FolderAccess::kLookUp, &copy, why))
        return Result::kMissing;
    OwnedFolder at(copy);
    AnsiString reached = base;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        reached += parts[i];
        FolderHandle next;
        OpenSubfolderResult opened =
            OpenSubfolder(at.get(), parts[i].c_str(), reached, FolderAccess::kLookUp, &next, why);
        if (create && opened == OpenSubfolderResult::kFailed &&
            MakeSubfolder(at.get(), parts[i].c_str(), reached, why) !=
                MakeSubfolderResult::kFailed) {
            opened = OpenSubfolder(at.get(), parts[i].c_str(), reached, FolderAccess::kLookUp,
                                   &next, why);
        }
        switch (opened) {
            case OpenSubfolderResult::kOpened:
                at.Reset(next);
                break;
            case OpenSubfolderResult::kLink:
                *why = "opendir(" + reached +
                       "): a symbolic link inside the source folder, which is never followed";
                return Result::kRefused;
            case OpenSubfolderResult::kNotAFolder:
                *why = "opendir(" + reached + "): not a folder";
                return Result::kRefused;
            case OpenSubfolderResult::kOutOfHandles:
            case OpenSubfolderResult::kFailed:
                return Result::kMissing;
        }
        reached += kPathSeparator;
    }
    *folder = std::move(at);
    *name = parts.back();
    return Result::kHeld;
}

MoveJournal::~MoveJournal() {
    if (!pending_.empty()) Record({}, false, nullptr);
}

AnsiString MoveJournal::Identity() const {
    return "O\t" + Escape(canonical_) + "\t" + Number(static_cast<std::int64_t>(identity_.device)) +
           "\t" + Number(static_cast<std::int64_t>(identity_.inode)) + "\n";
}

bool MoveJournal::ReadFile(PrivateFile& file, std::int64_t limit, JournalParser* parser,
                           AnsiString* error) {
    const FileStamp stamp = file.Stamp();
    if (limit >= 0 && stamp.size > limit) {
        *error = "read(" + file.Path() + "): " + Number(stamp.size) +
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
        for (std::size_t at = 0; at < got;) {
            const char* end =
                static_cast<const char*>(std::memchr(buffer.data() + at, '\n', got - at));
            const std::size_t stop = end ? static_cast<std::size_t>(end - buffer.data()) : got;
            if (!skipping) {
                if (line.size() + (stop - at) > kMostLineBytes) {
                    skipping = true;
                    line.clear();
                } else {
                    line.append(buffer.data() + at, stop - at);
                }
            }
            lineBytes += stop - at;
            if (!end) break;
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
    for (int n = 1; n <= 16; ++n) {
        name_ = base + (n > 1 ? "-" + Number(n) : AnsiString()) + ".journal";
        const AnsiString path = statePath_ + name_;
        switch (file_.Open(state_.get(), name_, path,
                           change ? PrivateFile::Mode::kWrite : PrivateFile::Mode::kRead, error)) {
            case PrivateResult::kMissing:
                return true;
            case PrivateResult::kFailed:
                return false;
            case PrivateResult::kOpened:
                break;
        }
        JournalParser parser;
        if (!ReadFile(file_, -1, &parser, error)) return false;
        const bool readable = parser.Header() == kHeader && parser.OriginStamp().exists;
        if (readable && parser.Origin() != canonical_) continue;  // another folder's
        if (readable && SameFile(parser.OriginStamp(), identity_)) {
            if (parser.CarriedTooLarge() && !carriedNoted_) {
                carriedNoted_ = true;
                Note("the moves carried over in " + path +
                     " take more than any journal carries; they are not settled");
            }
            found_ = true;
            moves_ = std::move(parser.Moves());
            recordStart_ = parser.RecordStart();
            for (const JournalMove& move : moves_) nextId_ = std::max(nextId_, move.id + 1);
            return true;
        }
        file_.Close();
        if (!change) return true;
        const AnsiString aside = name_ + ".old";
        Note((readable ? path + " is the journal of an earlier folder at " + canonical_
                       : path + " is no journal this version reads") +
             "; it is kept as " + statePath_ + aside + " and not used");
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
    const Recorder record = [this](const AnsiString& line, bool sync, AnsiString* e) {
        return Record(line, sync, e);
    };
    // An undo puts the held originals of the moves it undoes back itself.
    const AnsiString settled = SettleMoves(moves_, place, note_, &record, stop_, &stopped,
                                           use == Use::kUndo ? recordStart_ : SIZE_MAX);
    if (!settled.empty() && !Record(settled, true, error)) return false;
    if (stopped) {
        *error = "settle(" + folder_ + "): " + kStoppedReason;
        return false;
    }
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
            if (text.starts_with(kTemporaryPrefix)) names.emplace_back(text);
        }
        std::vector<AnsiString> names;
    } copies;
    FolderHandle listed;
    if (!ReopenFolder(output_, folder_, FolderAccess::kList, &listed, nullptr)) return;
    const OwnedFolder held(listed);
    ReadFolderEntries(held.get(), folder_, copies, nullptr);
    for (const AnsiString& name : copies.names) {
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
    if (opened == PrivateResult::kOpened && legacy->Stamp().size > kMostForeignJournalBytes) {
        error = "read(" + entry.path + "): " + Number(legacy->Stamp().size) +
                " bytes, more than any journal holds";
    } else if (opened == PrivateResult::kOpened) {
        return true;
    }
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
    SettleMoves(moves, output, note_);
    std::vector<JournalMove> open;
    std::vector<JournalMove> record;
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
    if (found_) {
        // The journal's own last record stays the one to undo.
        AnsiString lines;
        AnsiString tree;
        for (const JournalMove& move : open) lines += MoveLines(move, &tree);
        kept = lines.empty() || Record(lines, true, &error);
        moves_.insert(moves_.end(), open.begin(), open.end());
    } else {
        moves_.insert(moves_.begin(), open.begin(), open.end());
        kept = WriteAfresh(record, &error);
    }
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
    if (carried.size() > kMostCarriedMoves) {
        Note(Number(static_cast<std::int64_t>(carried.size() - kMostCarriedMoves)) +
             " of the oldest unsettled moves into " + folder_ + " are no longer carried over");
        carried.erase(carried.begin(), carried.end() - kMostCarriedMoves);
    }
    AnsiString text = AnsiString(kHeader) + "\n" + Identity() + "C\n";
    AnsiString tree;
    for (const JournalMove* move : carried) text += MoveLines(*move, &tree);
    text += "R\n";
    tree.clear();
    for (const JournalMove& move : record) text += MoveLines(move, &tree);
    if (record.empty() && !tree_.empty()) text += JournalTreeLine(tree_);
    const AnsiString fresh = name_ + ".new";
    RemoveEntry(EntryAt{state_.get(), fresh, statePath_ + fresh}, nullptr);
    PrivateFile out;
    if (out.Open(state_.get(), fresh, statePath_ + fresh, PrivateFile::Mode::kCreateNew, error) !=
        PrivateResult::kOpened) {
        if (error->empty()) *error = "open(" + statePath_ + fresh + "): the name is taken";
        return false;
    }
    if (!out.Append(text, error) || !out.Sync(error)) return false;
    out.Close();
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
    const bool written =
        pending_.empty() ? file_.Append(line, error) : file_.Append(pending_ + line, error);
    pending_.clear();
    return written && (!sync || file_.Sync(error));
}

void MoveJournal::DoneLater(int id) {
    pending_ = JournalStateLine(id, JournalMove::State::kDone);
}

bool MoveJournal::Begin(JournalMove* move, AnsiString* error) {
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
