#include "scan/move_journal.h"

#include <charconv>
#include <map>
#include <string_view>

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
