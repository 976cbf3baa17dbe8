/*
 * Parses INI text in place into per-line records that point into the owned text, and builds
 * case-folding indexes from section name to section and from section plus key to the value's byte
 * range on its line. The records form a singly linked list through next. Added lines can therefore
 * be spliced in after any line without moving the others. Only the first header of a section name
 * and the first line of a key within it count. Serialize walks the list from head_ and writes each
 * line with its own line ending, so lines that were never edited come out byte for byte.
 */
#include "platform/ini_document.h"

#include <algorithm>
#include <cstring>

namespace {

// Line::eol indexes this table: 0 means the last line had no line end, 1 is LF, 2 is CRLF and 3 is
// a lone CR.
constexpr std::string_view kLineEnds[] = {"", "\n", "\r\n", "\r"};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

char FoldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool IsQuoted(std::string_view v) {
    // Needs at least two characters and the same quote character at both ends, so "'" alone or "a'
    // is not quoted.
    return v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front();
}

// A value that trimming or quote removal would change must be quoted to read
// back as written.
bool NeedsQuotes(std::string_view v) {
    return !v.empty() && (IsBlank(v.front()) || IsBlank(v.back()) || IsQuoted(v));
}

void AppendValue(std::string& out, std::string_view value, char quote) {
    if (quote) out += quote;
    out += value;
    if (quote) out += quote;
}

}  // namespace

std::size_t IniDocument::FoldHash::operator()(std::string_view s) const {
    // Hashes the ASCII-folded bytes, so "Key" and "KEY" hash alike, which FoldEqual requires.
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (char c : s) {
        h ^= static_cast<unsigned char>(FoldAscii(c));
        h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
}

std::size_t IniDocument::FoldHash::operator()(const KeyName& k) const {
    // Multiplying the section index by an odd constant makes the same key name hash differently in
    // different sections.
    return (*this)(k.name) ^ (static_cast<std::size_t>(k.section) * 0x9E3779B97F4A7C15ull);
}

bool IniDocument::FoldEqual::operator()(std::string_view a, std::string_view b) const {
    // Folding covers ASCII letters only; any other byte must match exactly.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
}

bool IniDocument::FoldEqual::operator()(const KeyName& a, const KeyName& b) const {
    return a.section == b.section && (*this)(a.name, b.name);
}

IniDocument::IniDocument(std::string text) : text_(std::move(text)) {
    Parse();
}

// The line and key records hold views into text_, so text_ must not change after this runs.
void IniDocument::Parse() {
    const char* p = text_.data();
    const char* const end = p + text_.size();
    // One scan for CR lets text without any CR find each line end with memchr, and hasNul lets the
    // per-line NUL test be skipped.
    const bool hasCr = std::memchr(p, '\r', text_.size()) != nullptr;
    const bool hasNul = std::memchr(p, '\0', text_.size()) != nullptr;
    // One record per LF plus one for a last unterminated line means the reserve covers every line.
    const auto lineFeeds = static_cast<std::size_t>(std::count(p, end, '\n'));
    lines_.reserve(lineFeeds + 1);
    keys_.reserve(lineFeeds + 1);

    bool eolSeen = false;
    // This stays kNone before any header and after a repeated header, so keys in those places are
    // not indexed.
    std::uint32_t current = kNone;  // the section whose keys count, if any
    while (p < end) {
        const char* const start = p;
        if (hasCr) {
            while (p < end && *p != '\n' && *p != '\r') ++p;
        } else {
            const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
            p = lf ? static_cast<const char*>(lf) : end;
        }
        const std::string_view line(start, static_cast<std::size_t>(p - start));
        std::uint8_t eol = 0;
        if (p < end) {
            if (*p == '\n') {
                eol = 1;
            } else {
                // CR then LF is CRLF (2), otherwise a lone CR (3); p then skips
                // kLineEnds[eol].size() bytes, for example 2 for CRLF.
                eol = (p + 1 < end && p[1] == '\n') ? 2 : 3;
            }
            p += kLineEnds[eol].size();
            // The first line end found becomes the one given to lines added later.
            if (!eolSeen) eol_ = eol, eolSeen = true;
        }
        const auto index = static_cast<std::uint32_t>(lines_.size());
        // next is provisionally index + 1, which links lines in file order; the last line's link
        // is cut after the loop.
        lines_.push_back({start, static_cast<std::uint32_t>(line.size()), eol, index + 1});

        std::size_t b = 0;
        while (b < line.size() && IsBlank(line[b])) ++b;
        // Blank lines and ';' comments stay as lines for Serialize but are not indexed.
        if (b == line.size() || line[b] == ';') continue;
        if (hasNul && line.find('\0') != std::string_view::npos) continue;
        if (line[b] == '[') {
            // rfind takes the last ']', so "[a]b]" names section "a]b". A line with '[' but no ']'
            // falls through and may be read as a key line.
            const std::size_t close = line.rfind(']');
            // rfind returns npos when there is no ']', and npos is greater than b, so it needs its
            // own check.
            if (close > b && close != std::string_view::npos) {
                const std::string_view name = Trim(line.substr(b + 1, close - b - 1));
                const auto [it, added] =
                    sectionIndex_.try_emplace(name, static_cast<std::uint32_t>(sections_.size()));
                // try_emplace keeps the first mapping; a repeated name sets current to kNone.
                current = added ? it->second : kNone;
                // lastKeyLine starts at the header, so the first key added later goes right after
                // it.
                if (added) sections_.push_back({index, index});
                continue;
            }
        }
        // The first '=' splits the line, so "a=b=c" gives key "a" and value "b=c".
        const std::size_t eq = line.find('=', b);
        if (eq == std::string_view::npos || current == kNone) continue;
        const std::string_view key = Trim(line.substr(b, eq - b));
        if (key.empty()) continue;
        // The value range excludes surrounding blanks but keeps any quotes; only Find strips them.
        std::size_t valueBegin = eq + 1;
        while (valueBegin < line.size() && IsBlank(line[valueBegin])) ++valueBegin;
        std::size_t valueEnd = line.size();
        while (valueEnd > valueBegin && IsBlank(line[valueEnd - 1])) --valueEnd;
        keys_.try_emplace(KeyName{current, key},
                          KeySlot{index, static_cast<std::uint32_t>(valueBegin),
                                  static_cast<std::uint32_t>(valueEnd)});
        // This also runs for a repeated key, so keys added later go after the section's last key
        // line of any kind.
        sections_[current].lastKeyLine = index;
    }
    if (!lines_.empty()) {
        head_ = 0;
        tail_ = static_cast<std::uint32_t>(lines_.size() - 1);
        // The record built for the last line linked to a line that does not exist; kNone ends the
        // list.
        lines_.back().next = kNone;
    }
}

std::string_view IniDocument::LineText(std::uint32_t line) const {
    return {lines_[line].text, lines_[line].length};
}

bool IniDocument::HasSection(std::string_view section) const {
    return sectionIndex_.contains(section);
}

// On false, value is left unchanged. On success it is a view into the document's storage with one
// pair of outer quotes removed, so key = "a b" gives a b.
bool IniDocument::Find(std::string_view section, std::string_view key,
                       std::string_view& value) const {
    const auto s = sectionIndex_.find(section);
    if (s == sectionIndex_.end()) return false;
    const auto k = keys_.find(KeyName{s->second, key});
    if (k == keys_.end()) return false;
    const KeySlot& slot = k->second;
    value = LineText(slot.line).substr(slot.valueBegin, slot.valueEnd - slot.valueBegin);
    if (IsQuoted(value)) value = value.substr(1, value.size() - 2);
    return true;
}

// The text is kept in added_ and linked after `after`, or after tail_ when `after` is kNone; in an
// empty list it becomes head_.
std::uint32_t IniDocument::AddLine(std::string text, std::uint32_t after) {
    added_.push_back(std::move(text));
    const std::string& stored = added_.back();
    const auto index = static_cast<std::uint32_t>(lines_.size());
    Line line{stored.data(), static_cast<std::uint32_t>(stored.size()), eol_, kNone};
    if (after == kNone) after = tail_;
    if (after == kNone) {
        head_ = index;
    } else {
        // A line that ended the file without a line end gets one now.
        if (lines_[after].eol == 0) lines_[after].eol = eol_;
        line.next = lines_[after].next;
        lines_[after].next = index;
    }
    // A line inserted after the tail becomes the new tail.
    if (after == tail_) tail_ = index;
    lines_.push_back(line);
    changed_ = true;
    return index;
}

// The header always goes at the end of the file, because AddLine gets kNone and appends after
// tail_.
std::uint32_t IniDocument::AddSection(std::string_view name) {
    std::string header;
    header.reserve(name.size() + 2);
    header += '[';
    header += name;
    header += ']';
    const std::uint32_t line = AddLine(std::move(header), kNone);
    const auto section = static_cast<std::uint32_t>(sections_.size());
    // The index key is a view of the name inside the stored "[name]", so it lives as long as the
    // line.
    sectionIndex_.emplace(LineText(line).substr(1, name.size()), section);
    sections_.push_back({line, line});
    return section;
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
    const auto s = sectionIndex_.find(section);
    const std::uint32_t sec = s == sectionIndex_.end() ? AddSection(section) : s->second;

    const auto k = keys_.find(KeyName{sec, key});
    if (k != keys_.end()) {
        KeySlot& slot = k->second;
        const std::string_view old = LineText(slot.line);
        const std::string_view oldValue =
            old.substr(slot.valueBegin, slot.valueEnd - slot.valueBegin);
        // An existing quote character is kept; otherwise quotes are added only when needed. For
        // example, 'x' set to y becomes 'y'.
        const char quote = IsQuoted(oldValue) ? oldValue.front() : NeedsQuotes(value) ? '"' : 0;
        std::string replacement;
        replacement.reserve(old.size() - oldValue.size() + value.size() + 2);
        replacement += old.substr(0, slot.valueBegin);
        AppendValue(replacement, value, quote);
        const auto valueEnd = static_cast<std::uint32_t>(replacement.size());
        replacement += old.substr(slot.valueEnd);
        // Identical text changes nothing, and changed_ stays as it was.
        if (replacement == old) return;
        // The old text stays alive in text_ or added_: the key's name in the
        // index still points into it.
        added_.push_back(std::move(replacement));
        lines_[slot.line].text = added_.back().data();
        lines_[slot.line].length = static_cast<std::uint32_t>(added_.back().size());
        // valueBegin holds because the prefix is unchanged. For example, "k = 1" has range 4..5;
        // setting "10" gives "k = 10" with valueEnd 6.
        slot.valueEnd = valueEnd;
        changed_ = true;
        return;
    }

    std::string text;
    text.reserve(key.size() + value.size() + 3);
    text += key;
    text += '=';
    AppendValue(text, value, NeedsQuotes(value) ? '"' : 0);
    // The range starts right after "key=" and includes any quotes, as Parse records it.
    const auto valueBegin = static_cast<std::uint32_t>(key.size() + 1);
    // Each new key goes after the section's last key line, which then moves to it, so keys added
    // in turn keep their order.
    const std::uint32_t line = AddLine(std::move(text), sections_[sec].lastKeyLine);
    sections_[sec].lastKeyLine = line;
    const std::string_view stored = LineText(line);
    // The indexed name is a view into the stored line, not into the caller's key.
    keys_.emplace(KeyName{sec, stored.substr(0, key.size())},
                  KeySlot{line, valueBegin, static_cast<std::uint32_t>(stored.size())});
}

// The first pass sums lengths so that out is allocated once; the second pass appends.
std::string IniDocument::Serialize() const {
    std::size_t total = 0;
    for (std::uint32_t i = head_; i != kNone; i = lines_[i].next) {
        total += lines_[i].length + kLineEnds[lines_[i].eol].size();
    }
    std::string out;
    out.reserve(total);
    for (std::uint32_t i = head_; i != kNone; i = lines_[i].next) {
        out.append(lines_[i].text, lines_[i].length);
        out += kLineEnds[lines_[i].eol];
    }
    return out;
}
