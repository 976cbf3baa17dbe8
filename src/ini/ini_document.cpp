/*
 * Parses INI text into a linked list of lines that point into the held text, plus a section index
 * and an open-addressed key index that folds ASCII case, so that untouched bytes serialize back
 * exactly as read. Parse splits the lines, records each one's line end and links them in order;
 * keys refer to their line by index and to their name and value by offsets within it. Set either
 * rewrites a key's line or, through AddLine, inserts a new line after the section's last key, with
 * new text kept in added_. Serialize follows the links from head_ and writes each line followed by
 * its own line end.
 */
#include "ini/ini_document.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Indexed by a line's eol code: 0 none (the last line without an end), 1 LF, 2 CRLF, 3 lone CR.
constexpr std::string_view kLineEnds[] = {"", "\n", "\r\n", "\r"};

char FoldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsIniBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsIniBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Both ends must hold the same quote character, so "'x\"" does not count as quoted.
bool IsQuoted(std::string_view v) {
    return v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front();
}

// A value that trimming or quote removal would change must be quoted to read
// back as written.
bool NeedsQuotes(std::string_view v) {
    // For example the value "x" with its quotes is written as ""x"": Find strips only the outer
    // pair, so it reads back as "x".
    return !v.empty() && (IsIniBlank(v.front()) || IsIniBlank(v.back()) || IsQuoted(v));
}

void AppendValue(std::string& out, std::string_view value, char quote) {
    if (quote) out += quote;
    out += value;
    if (quote) out += quote;
}

}  // namespace

namespace {

// Eight bytes at once with ASCII capitals turned into small letters (bytes
// 0x80 and up untouched), so that hashing folds case at word speed.
std::uint64_t FoldWord(std::uint64_t w) {
    // Each byte's low seven bits plus 0x3F sets that byte's high bit exactly when it is at least
    // 'A'. Plus 0x25 sets it when it is above 'Z'. Neither sum can carry into the next byte, since
    // both addends stay below 0x80.
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    const std::uint64_t low7 = w & ~highs;
    const std::uint64_t atLeastA = low7 + ones * (0x80 - 'A');
    const std::uint64_t aboveZ = low7 + ones * (0x80 - 'Z' - 1);
    const std::uint64_t capitals = atLeastA & ~aboveZ & ~w & highs;
    // Shifting the surviving 0x80 right by two gives 0x20, the case bit. 'A' (0x41) gives 0x80 and
    // 0x66, so it counts as a capital and becomes 0x61. '[' (0x5B) reaches 0x80 in both sums and
    // is left alone.
    return w | (capitals >> 2);
}

std::uint64_t FoldedHash(std::string_view s) {
    // Seeding with the length keeps "a" apart from "a" plus a NUL, which the zero-padded tail word
    // would otherwise hash alike.
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
    const auto mix = [&h](std::uint64_t w) {
        h = (h ^ FoldWord(w)) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    };
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        mix(w);
    }
    // The last one to seven bytes are mixed as one word padded with zero bytes.
    if (i < s.size()) {
        std::uint64_t w = 0;
        std::memcpy(&w, s.data() + i, s.size() - i);
        mix(w);
    }
    return h;
}

}  // namespace

std::size_t IniDocument::FoldHash::operator()(std::string_view s) const {
    return static_cast<std::size_t>(FoldedHash(s));
}

bool IniDocument::FoldEqual::operator()(std::string_view a, std::string_view b) const {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Bytes that differ only in ASCII case compare equal; bytes from 0x80 up must match
        // exactly.
        if (a[i] != b[i] && FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
}

std::uint64_t IniDocument::KeyHash(std::uint32_t section, std::string_view name) {
    // The same name in two sections hashes apart, because the section number is multiplied in.
    std::uint64_t h = FoldedHash(name) ^ (section * 0x94D049BB133111EBull);
    return h ^ (h >> 29);
}

std::size_t IniDocument::ProbeKey(std::uint32_t section, std::string_view name,
                                  std::uint64_t hash) const {
    // Returns the slot that holds the matching key, or else the first empty slot met, which is
    // where AddKey inserts. The loop ends only because AddKey keeps at least half of the slots
    // empty.
    const std::size_t mask = keySlots_.size() - 1;
    const std::uint64_t tag = hash >> 32;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const std::uint64_t slot = keySlots_[i];
        if (slot == 0) return i;
        // A slot packs the hash's high 32 bits above the key's index plus one, so 0 means empty.
        // Comparing tags first skips most name comparisons.
        if ((slot >> 32) != tag) continue;
        const Key& key = keys_[(slot & 0xFFFFFFFFu) - 1];
        if (key.section == section && FoldEqual()(KeyName(key), name)) return i;
    }
}

const IniDocument::Key* IniDocument::FindKey(std::uint32_t section, std::string_view name) const {
    const std::uint64_t slot = keySlots_[ProbeKey(section, name, KeyHash(section, name))];
    return slot == 0 ? nullptr : &keys_[(slot & 0xFFFFFFFFu) - 1];
}

bool IniDocument::AddKey(const Key& key) {
    // Keep the index at most half full: probes stay short.
    if (2 * (keys_.size() + 1) > keySlots_.size()) {
        // With 16 slots, the 8th key still fits (16 > 16 fails), while the 9th doubles the table
        // to 32. The size stays a power of two, so masking with size - 1 wraps the probe.
        keySlots_.assign(std::max<std::size_t>(16, 2 * keySlots_.size()), 0);
        for (std::size_t k = 0; k < keys_.size(); ++k) {
            const std::uint64_t hash = KeyHash(keys_[k].section, KeyName(keys_[k]));
            std::size_t i = hash & (keySlots_.size() - 1);
            while (keySlots_[i] != 0) i = (i + 1) & (keySlots_.size() - 1);
            keySlots_[i] = (hash >> 32 << 32) | (k + 1);
        }
    }
    const std::uint64_t hash = KeyHash(key.section, KeyName(key));
    const std::size_t i = ProbeKey(key.section, KeyName(key), hash);
    // A key already present keeps its first definition, and the later duplicate is ignored.
    if (keySlots_[i] != 0) return false;
    keys_.push_back(key);
    keySlots_[i] = (hash >> 32 << 32) | keys_.size();
    return true;
}

IniDocument::IniDocument(std::string text) : text_(std::move(text)) {
    Parse();
}

void IniDocument::Parse() {
    const char* p = text_.data();
    const char* const end = p + text_.size();
    // A line holding a NUL is kept as text but never read as a section or key; the memchr here
    // spares the per-line search when the text has no NUL.
    const bool hasNul = std::memchr(p, '\0', text_.size()) != nullptr;
    // A guess from typical line lengths; the containers grow when it is short.
    const std::size_t expectedLines = text_.size() / 48 + 1;
    lines_.reserve(expectedLines);
    keys_.reserve(expectedLines);
    keySlots_.assign(std::bit_ceil(std::max<std::size_t>(16, 2 * expectedLines)), 0);

    bool eolSeen = false;
    std::uint32_t current = kNone;  // the section whose keys count, if any
    const char* nextLf = nullptr;   // the next LF at or after p, or end
    while (p < end) {
        const char* const start = p;
        // The next LF is searched for only once the last one has been passed, so a run of CR-ended
        // lines does not rescan up to it each time.
        if (!nextLf || nextLf < p) {
            const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
            nextLf = lf ? static_cast<const char*>(lf) : end;
        }
        const void* cr = std::memchr(p, '\r', static_cast<std::size_t>(nextLf - p));
        p = cr ? static_cast<const char*>(cr) : nextLf;
        const std::string_view line(start, static_cast<std::size_t>(p - start));
        std::uint8_t eol = 0;
        if (p < end) {
            if (*p == '\n') {
                eol = 1;
            } else {
                // A CR directly followed by LF ends the line as CRLF. For "a\r\rb\n" this gives
                // "a" with a lone CR, "" with a lone CR, then "b" with LF.
                eol = (p + 1 < end && p[1] == '\n') ? 2 : 3;
            }
            p += kLineEnds[eol].size();
            // Lines added later take the first line end the text used.
            if (!eolSeen) eol_ = eol, eolSeen = true;
        }
        const auto index = static_cast<std::uint32_t>(lines_.size());
        // Each line links provisionally to the line that follows it; the last link is cut after
        // the loop.
        lines_.push_back({start, static_cast<std::uint32_t>(line.size()), eol, index + 1});

        std::size_t b = 0;
        while (b < line.size() && IsIniBlank(line[b])) ++b;
        if (b == line.size() || line[b] == ';') continue;
        if (hasNul && line.find('\0') != std::string_view::npos) continue;
        if (line[b] == '[') {
            const std::size_t close = line.rfind(']');
            // The name runs up to the last ']' and is trimmed, so "[ main ] x" names "main". A
            // line whose only ']' comes before the '[' falls through and is read as a key line.
            if (close > b && close != std::string_view::npos) {
                const std::string_view name = Trim(line.substr(b + 1, close - b - 1));
                const auto [it, added] =
                    sectionIndex_.try_emplace(name, static_cast<std::uint32_t>(sections_.size()));
                // A repeated header switches to kNone, so keys under it are ignored and the first
                // section of that name holds.
                current = added ? it->second : kNone;
                if (added) sections_.push_back({index, index});
                continue;
            }
        }
        const std::size_t eq = line.find('=', b);
        // Key lines before any section, or under a repeated one, are not indexed.
        if (eq == std::string_view::npos || current == kNone) continue;
        const std::string_view key = Trim(line.substr(b, eq - b));
        if (key.empty()) continue;
        std::size_t valueBegin = eq + 1;
        while (valueBegin < line.size() && IsIniBlank(line[valueBegin])) ++valueBegin;
        std::size_t valueEnd = line.size();
        while (valueEnd > valueBegin && IsIniBlank(line[valueEnd - 1])) --valueEnd;
        // Offsets are taken from the line's start, so a rewrite that replaces only the value keeps
        // the key name's offsets valid.
        AddKey(Key{start, index, current, static_cast<std::uint32_t>(key.data() - start),
                   static_cast<std::uint32_t>(key.size()), static_cast<std::uint32_t>(valueBegin),
                   static_cast<std::uint32_t>(valueEnd)});
        sections_[current].lastKeyLine = index;
    }
    if (!lines_.empty()) {
        head_ = 0;
        tail_ = static_cast<std::uint32_t>(lines_.size() - 1);
        lines_.back().next = kNone;
    }
}

std::string_view IniDocument::LineText(std::uint32_t line) const {
    return {lines_[line].text, lines_[line].length};
}

bool IniDocument::HasSection(std::string_view section) const {
    return sectionIndex_.contains(section);
}

bool IniDocument::Find(std::string_view section, std::string_view key,
                       std::string_view& value) const {
    const auto s = sectionIndex_.find(section);
    if (s == sectionIndex_.end()) return false;
    const Key* k = FindKey(s->second, key);
    if (!k) return false;
    value = std::string_view(k->lineText + k->valueBegin, k->valueEnd - k->valueBegin);
    // Exactly one pair of matching outer quotes is stripped, and blanks inside them are kept.
    if (IsQuoted(value)) value = value.substr(1, value.size() - 2);
    return true;
}

std::uint32_t IniDocument::AddLine(std::string text, std::uint32_t after) {
    added_.push_back(std::move(text));
    const std::string& stored = added_.back();
    const auto index = static_cast<std::uint32_t>(lines_.size());
    Line line{stored.data(), static_cast<std::uint32_t>(stored.size()), eol_, kNone};
    // With kNone the line goes at the end. In an empty document it becomes both head and tail,
    // since tail_ is also kNone.
    if (after == kNone) after = tail_;
    if (after == kNone) {
        head_ = index;
    } else {
        // A line that ended the file without a line end gets one now.
        if (lines_[after].eol == 0) lines_[after].eol = eol_;
        line.next = lines_[after].next;
        // A lone CR directly before an empty LF line would read back as one
        // CRLF and swallow that blank line; take the line end of the line we
        // follow instead, which is never a lone CR there.
        constexpr std::uint8_t kLf = 1, kCr = 3;
        if (line.eol == kCr && line.next != kNone && lines_[line.next].length == 0 &&
            lines_[line.next].eol == kLf) {
            line.eol = lines_[after].eol;
        }
        lines_[after].next = index;
    }
    // This also covers inserting after the old tail, whose link was kNone.
    if (after == tail_) tail_ = index;
    lines_.push_back(line);
    changed_ = true;
    return index;
}

std::uint32_t IniDocument::AddSection(std::string_view name) {
    std::string header;
    header.reserve(name.size() + 2);
    header += '[';
    header += name;
    header += ']';
    const std::uint32_t line = AddLine(std::move(header), kNone);
    const auto section = static_cast<std::uint32_t>(sections_.size());
    // The index is keyed on the header's stored text rather than on the caller's view of the name.
    sectionIndex_.emplace(LineText(line).substr(1, name.size()), section);
    sections_.push_back({line, line});
    return section;
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
    const auto s = sectionIndex_.find(section);
    const std::uint32_t sec = s == sectionIndex_.end() ? AddSection(section) : s->second;

    if (const Key* found = FindKey(sec, key)) {
        Key& k = keys_[static_cast<std::size_t>(found - keys_.data())];
        const std::string_view old = LineText(k.line);
        const std::string_view oldValue = old.substr(k.valueBegin, k.valueEnd - k.valueBegin);
        // An already-quoted value keeps its quote character. Otherwise quotes are added only when
        // the new value needs them.
        const char quote = IsQuoted(oldValue) ? oldValue.front() : NeedsQuotes(value) ? '"' : 0;
        std::string replacement;
        replacement.reserve(old.size() - oldValue.size() + value.size() + 2);
        replacement += old.substr(0, k.valueBegin);
        AppendValue(replacement, value, quote);
        const auto valueEnd = static_cast<std::uint32_t>(replacement.size());
        replacement += old.substr(k.valueEnd);
        // An unchanged line is left as it was, and changed_ stays as it was.
        if (replacement == old) return;
        added_.push_back(std::move(replacement));
        lines_[k.line].text = k.lineText = added_.back().data();
        lines_[k.line].length = static_cast<std::uint32_t>(added_.back().size());
        k.valueEnd = valueEnd;
        changed_ = true;
        return;
    }

    std::string text;
    text.reserve(key.size() + value.size() + 3);
    text += key;
    text += '=';
    AppendValue(text, value, NeedsQuotes(value) ? '"' : 0);
    // For a section that has no keys, lastKeyLine is its header line, so the first key lands
    // directly under the header.
    const std::uint32_t line = AddLine(std::move(text), sections_[sec].lastKeyLine);
    sections_[sec].lastKeyLine = line;
    // The name starts at 0 and the value just after the '='. valueEnd spans the whole line, quotes
    // included, which Find strips again.
    AddKey(Key{lines_[line].text, line, sec, 0, static_cast<std::uint32_t>(key.size()),
               static_cast<std::uint32_t>(key.size() + 1), lines_[line].length});
}

std::string IniDocument::Serialize() const {
    std::size_t total = 0;
    // The sizes are summed first so that the output is allocated once.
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
