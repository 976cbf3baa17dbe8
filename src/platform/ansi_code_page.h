// The system's ANSI code page, in which Windows programs that know nothing of
// Unicode keep their text files (the product's INI file among them), and the
// conversion between it and the UTF-8 the tool works in.
//
// The conversion is lossless for any bytes: a byte that is no character of
// the code page (or does not come back as itself) travels as the three-byte
// form of the code point U+DC00 + byte, an unpaired surrogate that no real
// text holds, and becomes that byte again. Thread-safe.
#pragma once

#include <string>
#include <string_view>

// True where the system has such a code page (Windows). Elsewhere there is
// none: a file's bytes are its text, and the two conversions copy.
bool HasAnsiCodePage();

// The UTF-8 text of `bytes` in the ANSI code page.
std::string AnsiToUtf8(std::string_view bytes);

// The bytes of `text` (UTF-8) in the ANSI code page. False when a character
// has no form in it (nothing is guessed or replaced); `*bytes` is then
// unspecified.
bool Utf8ToAnsi(std::string_view text, std::string* bytes);
