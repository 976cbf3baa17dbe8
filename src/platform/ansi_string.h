// 8-bit text as the rest of the tool uses it, and the small string services
// that go with it. On this platform texts and paths are UTF-8 byte strings;
// none of these functions ever splits a multi-byte character.
#pragma once

#include <cstdint>
#include <string>

using AnsiString = std::string;

// Decimal text of a number, with a leading '-' for negative values only.
AnsiString IntToStr(std::int64_t value);

// `c` upper-cased when it is an ASCII letter, else as it is.
inline char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Upper-cases ASCII letters only; bytes 0x80 and above are left as they are,
// so a UTF-8 sequence is never broken.
AnsiString AnsiUpperCase(const AnsiString& text);

// 1-based position of the last byte of `text` that occurs in `delimiters`,
// 0 when there is none.
int LastDelimiter(const AnsiString& delimiters, const AnsiString& text);

// The last whole character of `text` (one UTF-8 sequence), empty for an
// empty text. A malformed tail counts as one byte.
AnsiString AnsiLastChar(const AnsiString& text);
