/*
 * Byte-string helpers that change only ASCII bytes and find character boundaries by scanning UTF-8
 * lead and continuation bytes.
 */
#include "platform/ansi_string.h"

AnsiString IntToStr(std::int64_t value) {
    return std::to_string(value);
}

AnsiString AnsiUpperCase(const AnsiString& text) {
    AnsiString out = text;
    for (char& c : out) c = UpperAscii(c);
    return out;
}

int LastDelimiter(const AnsiString& delimiters, const AnsiString& text) {
    const auto pos = text.find_last_of(delimiters);
    return pos == AnsiString::npos ? 0 : static_cast<int>(pos) + 1;
}

AnsiString AnsiLastChar(const AnsiString& text) {
    if (text.empty()) return {};
    std::size_t start = text.size() - 1;
    // Step back over continuation bytes (10xxxxxx), at most three of them.
    std::size_t steps = 0;
    while (start > 0 && steps < 3 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
        ++steps;
    }
    const auto lead = static_cast<unsigned char>(text[start]);
    const std::size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // The lead byte must announce exactly the bytes that follow. For "é" (C3 A9), start steps back
    // one and C3 expects 2, so both bytes come back; after "a", a stray A9 expects 1 of 2 and only
    // A9 returns.
    if (expected != text.size() - start) return text.substr(text.size() - 1);
    return text.substr(start);
}
