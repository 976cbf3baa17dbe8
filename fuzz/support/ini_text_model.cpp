/*
 * Decodes an INI file's bytes into lines and checks that a save changed only the lines it was
 * allowed to. SplitIniText picks the encoding from a leading byte-order mark and turns the body
 * into 16-bit units; SplitLines then cuts those units at LF, CRLF or CR and records which end each
 * line had. CheckOnlyWrittenLinesChanged takes two such splits and walks the kept lines of the old
 * file, in order, through the new one. Every new line left unmatched must be a written key line or
 * a written section header, and the line count must stay within bounds.
 */
#include "support/ini_text_model.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace fuzz {
namespace {

bool StartsWith(const Bytes& file, std::initializer_list<unsigned char> mark) {
    return file.size() >= mark.size() && std::equal(mark.begin(), mark.end(), file.begin());
}

// "a\r\nb" gives "a" with end 2 and "b" with end 0. A CR at the very end of the input becomes end
// 3.
std::vector<IniLine> SplitLines(const std::u16string& units) {
    std::vector<IniLine> lines;
    IniLine line;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u != u'\n' && u != u'\r') {
            line.units.push_back(u);
            continue;
        }
        if (u == u'\n') {
            line.lineEnd = 1;
        } else if (i + 1 < units.size() && units[i + 1] == u'\n') {
            line.lineEnd = 2;
            ++i;
        } else {
            line.lineEnd = 3;
        }
        lines.push_back(std::move(line));
        line = IniLine{};
    }
    // The last line is pushed only when it has units, so "x\n" gives a single line and empty input
    // gives none.
    if (!line.units.empty()) lines.push_back(std::move(line));
    return lines;
}

std::u16string Widen(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// Only ASCII letters fold; every other unit, including bytes above 0x7F, is compared unchanged.
char16_t FoldAscii(char16_t u) {
    return (u >= u'A' && u <= u'Z') ? u + (u'a' - u'A') : u;
}

// Blank, tab, vertical tab, form feed and the DOS end-of-file mark ^Z: what
// the Windows profile reader trims around names.
bool IsBlankUnit(char16_t u) {
    return u == u' ' || u == u'\t' || u == u'\v' || u == u'\f' || u == 0x1A;
}

// Only the text before the first "=" counts. For example, " Key\t=1" matches the key "key", and a
// line without "=" matches no key.
bool IsKeyLineOf(const std::u16string& line, const std::string& key) {
    const std::size_t eq = line.find(u'=');
    if (eq == std::u16string::npos) return false;
    std::size_t begin = 0, end = eq;
    while (begin < end && IsBlankUnit(line[begin])) ++begin;
    while (end > begin && IsBlankUnit(line[end - 1])) --end;
    if (end - begin != key.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        // The cast makes a key byte above 0x7F widen to 0x80..0xFF, the same values a byte-encoded
        // line holds, instead of to a negative value.
        if (FoldAscii(line[begin + i]) != FoldAscii(static_cast<unsigned char>(key[i]))) {
            return false;
        }
    }
    return true;
}

bool IsKeyLineOfAny(const std::u16string& line, const std::vector<WrittenKey>& written) {
    for (const WrittenKey& w : written) {
        if (IsKeyLineOf(line, w.key)) return true;
    }
    return false;
}

// Keeps failure messages readable and on one line; a tab, for example, is shown as \x{9}.
std::string Show(const std::u16string& units) {
    std::string out;
    for (char16_t u : units) {
        if (u >= 0x20 && u < 0x7F) {
            out += static_cast<char>(u);
        } else {
            char buf[12];
            std::snprintf(buf, sizeof buf, "\\x{%X}", static_cast<unsigned>(u));
            out += buf;
        }
    }
    return out;
}

}  // namespace

IniText SplitIniText(const Bytes& file) {
    IniText text;
    std::u16string units;
    // The first byte tells which half of each pair is the low byte.
    if (StartsWith(file, {0xFF, 0xFE}) || StartsWith(file, {0xFE, 0xFF})) {
        const bool little = file[0] == 0xFF;
        text.encoding = little ? IniTextEncoding::Utf16LE : IniTextEncoding::Utf16BE;
        std::size_t i = 2;
        for (; i + 1 < file.size(); i += 2) {
            const unsigned lo = little ? file[i] : file[i + 1];
            const unsigned hi = little ? file[i + 1] : file[i];
            units.push_back(static_cast<char16_t>(hi << 8 | lo));
        }
        // An odd byte left over is kept apart so that a change to it can still be detected.
        if (i < file.size()) text.trailer.assign(1, static_cast<char>(file[i]));
    } else {
        std::size_t start = 0;
        if (StartsWith(file, {0xEF, 0xBB, 0xBF})) {
            text.encoding = IniTextEncoding::Utf8Bom;
            start = 3;
        }
        // Without a UTF-16 mark, each byte becomes one unit, so UTF-8 is never decoded here.
        units.assign(file.begin() + static_cast<std::ptrdiff_t>(start), file.end());
    }
    text.lines = SplitLines(units);
    return text;
}

std::string CheckOnlyWrittenLinesChanged(const IniText& before, const IniText& after,
                                         const std::vector<WrittenKey>& written) {
    if (after.encoding != before.encoding) return "the encoding changed";
    if (after.trailer != before.trailer) return "the trailing odd byte changed";

    std::set<std::u16string> headers;
    for (const WrittenKey& w : written) headers.insert(Widen("[" + w.section + "]"));

    // Each kept line of `before` is matched with the first equal line of
    // `after` behind the previous match. Equal lines are of the same kind, so
    // which of several equal lines is taken does not change the verdict.
    std::vector<bool> matched(after.lines.size(), false);
    std::size_t next = 0;
    for (std::size_t i = 0; i < before.lines.size(); ++i) {
        const IniLine& kept = before.lines[i];
        // Lines of written keys are skipped because the save may rewrite or move them.
        if (IsKeyLineOfAny(kept.units, written)) continue;
        // A last line without a line end may match a line with any end, because a save may add
        // one.
        const bool lastWithoutEnd = kept.lineEnd == 0;
        while (next < after.lines.size() &&
               !(after.lines[next].units == kept.units &&
                 (after.lines[next].lineEnd == kept.lineEnd || lastWithoutEnd))) {
            ++next;
        }
        if (next == after.lines.size()) {
            return "line " + std::to_string(i + 1) + " \"" + Show(kept.units) + "\" (line end " +
                   std::to_string(kept.lineEnd) + ") was not written but is gone, changed or moved";
        }
        matched[next++] = true;
    }
    for (std::size_t j = 0; j < after.lines.size(); ++j) {
        if (matched[j]) continue;
        const std::u16string& line = after.lines[j].units;
        if (!IsKeyLineOfAny(line, written) && headers.count(line) == 0) {
            return "line " + std::to_string(j + 1) + " \"" + Show(line) +
                   "\" of the saved file is neither an old line nor a written key or section";
        }
    }
    // Upper bound: one new line per written key, plus one per distinct section header.
    if (after.lines.size() < before.lines.size()) return "the saved file has fewer lines";
    if (after.lines.size() > before.lines.size() + written.size() + headers.size()) {
        return "the saved file has more new lines than keys and sections were written";
    }
    return {};
}

}  // namespace fuzz
