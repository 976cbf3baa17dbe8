#include "scan/move_journal.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <string_view>

#include "platform/file_services.h"
#include "scan/entry_place.h"
#include "scan/test_seams.h"

namespace {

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
    return "M\t" + Number(move.id) + "\t" + (move.copied ? "copy" : "same") + "\t" +
           Escape(move.source) + "\t" + Escape(move.destination) + "\t" +
           StampFields(move.sourceStamp) + "\n";
}

AnsiString JournalTemporaryLine(const JournalMove& move) {
    AnsiString line = "T\t" + Number(move.id) + "\t" + Escape(move.temporary);
    if (move.temporaryStamp.exists) {
        line += "\t" + Number(static_cast<std::int64_t>(move.temporaryStamp.device)) + "\t" +
                Number(static_cast<std::int64_t>(move.temporaryStamp.inode));
    }
    return line + "\n";
}

AnsiString JournalStateLine(int id, JournalMove::State state) {
    return AnsiString(1, StateLetter(state)) + "\t" + Number(id) + "\n";
}

AnsiString JournalTreeLine(const AnsiString& sourceFolder) {
    return "S\t" + Escape(sourceFolder) + "\n";
}

std::vector<JournalMove> ParseJournal(const AnsiString& text) {
    std::vector<JournalMove> moves;
    std::map<int, std::size_t> indexOf;
    AnsiString tree;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == AnsiString::npos) break;  // a last line without its end was cut short
        const std::vector<std::string_view> f =
            Fields(std::string_view(text).substr(start, end - start));
        start = end + 1;
        if (f.size() == 2 && f[0] == "S") {
            if (!Unescape(f[1], &tree)) tree.clear();
            continue;
        }
        int id = 0;
        if (f.size() < 2 || f[0].size() != 1 || !ParseNumber(f[1], &id)) continue;
        const auto known = indexOf.find(id);
        const char kind = f[0][0];
        if (kind == 'M' && f.size() == 10 && (f[2] == "same" || f[2] == "copy")) {
            JournalMove move;
            move.id = id;
            move.tree = tree;
            move.copied = f[2] == "copy";
            if (!Unescape(f[3], &move.source) || !Unescape(f[4], &move.destination) ||
                !ParseStamp(f, 5, &move.sourceStamp)) {
                continue;
            }
            if (known == indexOf.end()) {
                indexOf[id] = moves.size();
                moves.push_back(std::move(move));
            } else {
                JournalMove& old = moves[known->second];
                old.copied = move.copied;
                old.destination = move.destination;
                old.sourceStamp = move.sourceStamp;
            }
        } else if (known == indexOf.end()) {
            continue;
        } else if (kind == 'T' && (f.size() == 3 || f.size() == 5)) {
            JournalMove& move = moves[known->second];
            FileStamp stamp;
            if (!Unescape(f[2], &move.temporary)) continue;
            if (f.size() == 5) {
                stamp.exists = ParseNumber(f[3], &stamp.device) && ParseNumber(f[4], &stamp.inode);
            }
            move.temporaryStamp = stamp;
        } else if (f.size() == 2 && (kind == 'D' || kind == 'A' || kind == 'U')) {
            moves[known->second].state = kind == 'D'   ? JournalMove::State::kDone
                                         : kind == 'A' ? JournalMove::State::kAbandoned
                                                       : JournalMove::State::kUndone;
        }
    }
    return moves;
}

namespace {

bool g_journalOff = false;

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

MoveJournal::~MoveJournal() {
    if (!pending_.empty()) Record({}, false, nullptr);
}

bool MoveJournal::Open(FolderHandle output, const AnsiString& folder, const NoteSink& note,
                       AnsiString* error) {
    folder_ = folder;
    output_ = output;
    const auto waiting = [&] {
        if (note) note("waiting for another scan into " + folder_ + " to finish");
    };
    AnsiString text;
    if (!file_.Open(output_, kJournalName, folder_ + kJournalName, waiting, error) ||
        !file_.ReadAll(&text, error)) {
        return false;
    }
    const Place place{output_, folder_};
    AnsiString settled;
    for (const JournalMove& move : ParseJournal(text)) {
        nextId_ = std::max(nextId_, move.id + 1);
        if (move.state != JournalMove::State::kOpen) continue;
        AnsiString line;
        const JournalMove::State state = SettleOne(move, place, &line);
        if (note) note(line);
        if (state != JournalMove::State::kOpen) {
            settled += JournalStateLine(move.id, state);
        } else {
            unsettled_ = true;
        }
    }
    return settled.empty() || Record(settled, true, error);
}

bool MoveJournal::ReadMoves(std::vector<JournalMove>* moves, AnsiString* error) {
    if (!pending_.empty() && !Record({}, false, error)) return false;
    AnsiString text;
    if (!file_.ReadAll(&text, error)) return false;
    *moves = ParseJournal(text);
    return true;
}

bool MoveJournal::Record(const AnsiString& line, bool sync, AnsiString* error) {
    if (g_journalOff) return true;
    const bool written =
        pending_.empty() ? file_.Append(line, error) : file_.Append(pending_ + line, error);
    pending_.clear();
    return written && (!sync || file_.Sync(error));
}

void MoveJournal::DoneLater(int id) {
    pending_ = JournalStateLine(id, JournalMove::State::kDone);
}

bool MoveJournal::Begin(JournalMove* move, AnsiString* error) {
    if (!recordStarted_ && !StartRecord(error)) return false;
    move->id = nextId_++;
    return true;
}

// The first move of a scan starts the journal afresh: what it held is settled,
// and only the last scan's moves can be undone.
bool MoveJournal::StartRecord(AnsiString* error) {
    recordStarted_ = true;
    const AnsiString start =
        kJournalHeader + (tree_.empty() ? AnsiString() : JournalTreeLine(tree_));
    // Keep what is still unsettled.
    if (unsettled_) return Record(start, false, error);
    nextId_ = 1;
    return file_.Truncate(error) && Record(start, false, error);
}

void SetJournalOffForTesting(bool off) {
    g_journalOff = off;
}
