/*
 * Builds and reads the tab-separated lines of the move journal. Each Journal*Line function writes
 * one kind of line from a JournalMove, escaping paths with Escape and writing numbers with
 * std::to_string. JournalParser::Line splits a line with Fields, unescapes and parses its fields
 * with from_chars, and folds the result into moves_ through index_, an id-sorted lookup into that
 * vector. Bytes must be told each line's size so the carried-over moves can be dropped once they
 * grow too large.
 */
#include "scan/journal_format.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace {

// Backslash, tab, and every byte below 0x20 or 0x7F as an escape, so that a
// path always stays within its field and its line.
AnsiString Escape(const AnsiString& text) {
    // A tab becomes \x09 and a backslash \\; bytes above 0x7F pass through unchanged.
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

// Accepts only what Escape writes: a lone backslash, uppercase hex digits or an escape cut short
// such as a final \x4 reject the whole text, and `out` may then hold a partial result.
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
    // The whole field must be a number: "12a", an empty field or a value outside T's range fail.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Splits at every tab and keeps empty fields: "a\t\tb" gives three fields, an empty line one empty
// field.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos) return fields;
        start = tab + 1;
    }
}

// Five fields in the order ParseStamp reads them; device and inode are written as signed 64-bit
// numbers.
AnsiString StampFields(const FileStamp& s) {
    return Number(static_cast<std::int64_t>(s.device)) + "\t" +
           Number(static_cast<std::int64_t>(s.inode)) + "\t" + Number(s.size) + "\t" +
           Number(s.mtimeNs) + "\t" + Number(s.ctimeNs);
}

bool ParseStamp(const std::vector<std::string_view>& f, std::size_t at, FileStamp* s) {
    // Callers check the field count first; exists is set before parsing, and on failure callers
    // discard `s`.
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
    // kOpen has no letter of its own: JournalMoveLines writes no state line for an open move, and
    // the parser matches no '?'.
    return '?';
}

}  // namespace

AnsiString JournalMoveLine(const JournalMove& move) {
    const char* kind =
        move.back ? (move.copied ? "backcopy" : "back") : (move.copied ? "copy" : "same");
    // M, id, kind, two paths and five stamp fields make the 10 fields the parser expects; back
    // kinds add the undone id as an eleventh.
    AnsiString line = "M\t" + Number(move.id) + "\t" + kind + "\t" + Escape(move.source) + "\t" +
                      Escape(move.destination) + "\t" + StampFields(move.sourceStamp);
    if (move.back) line += "\t" + Number(move.undoes);
    return line + "\n";
}

AnsiString JournalTemporaryLine(const JournalMove& move) {
    AnsiString line = "T\t" + Number(move.id) + "\t" + Escape(move.temporary);
    // Only device and file number are kept, so a T line has 3 or 5 fields.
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
    // Only bytes outside a record count. Once they pass kMostForeignJournalBytes, every move read
    // so far is dropped, and the flag stays set.
    if (inRecord_ || carriedTooLarge_) return;
    carriedBytes_ += static_cast<std::int64_t>(size);
    if (carriedBytes_ <= kMostForeignJournalBytes) return;
    carriedTooLarge_ = true;
    moves_.clear();
    index_.clear();
}

void JournalParser::Line(std::string_view line) {
    // The first line is kept verbatim as the header and never parsed.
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
            // A bad O line clears the path but leaves any earlier origin stamp.
            origin_.clear();
        }
        return;
    }
    if (f.size() == 1 && f[0] == "R") {
        // Moves parsed from here on form the last record, starting at recordStart_; the tree is
        // empty until the next S line.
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
    // While too large, id lines outside a record are skipped; those after R are still read.
    if (carriedTooLarge_ && !inRecord_) return;
    if (f.size() < 2 || f[0].size() != 1 || !ParseNumber(f[1], &id)) return;
    // Searching with (id, 0) finds id's entry, since each id appears once and inserts at this same
    // position keep index_ sorted.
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
            // A repeated M line keeps the first line's tree, source, direction and undone id, and
            // replaces only copied, destination and source stamp.
            JournalMove& old = moves_[known->second];
            old.copied = move.copied;
            old.destination = move.destination;
            old.sourceStamp = move.sourceStamp;
        }
    } else if (!isKnown) {
        // T, H and state lines for an id with no M line yet are dropped.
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
        // An H line without a stamp resets heldStamp, as HoldOriginal's first H line does before
        // its rename.
        move.heldStamp = f.size() == 8 ? stamp : FileStamp{};
    } else if (f.size() == 2 && (kind == 'D' || kind == 'A' || kind == 'U')) {
        // The latest state line wins.
        moves_[known->second].state = kind == 'D'   ? JournalMove::State::kDone
                                      : kind == 'A' ? JournalMove::State::kAbandoned
                                                    : JournalMove::State::kUndone;
    }
}

AnsiString JournalOriginLine(const AnsiString& folder, const FileStamp& identity) {
    return "O\t" + Escape(folder) + "\t" + Number(static_cast<std::int64_t>(identity.device)) +
           "\t" + Number(static_cast<std::int64_t>(identity.inode)) + "\n";
}

AnsiString JournalMoveLines(const JournalMove& move, AnsiString* tree) {
    AnsiString lines;
    // `*tree` carries the last tree written across calls, so an S line appears only where it
    // changes: moves from A, A, B give S A, M, M, S B, M.
    if (move.tree != *tree) {
        *tree = move.tree;
        lines += JournalTreeLine(move.tree);
    }
    lines += JournalMoveLine(move);
    // Each optional line is written only when it has something to say, so a move still open ends
    // with its M line or its T and H lines.
    if (!move.temporary.empty()) lines += JournalTemporaryLine(move);
    if (!move.held.empty()) lines += JournalHeldLine(move);
    if (move.state != JournalMove::State::kOpen) lines += JournalStateLine(move.id, move.state);
    return lines;
}
