// Conversion between UTF-8, the text inside the tool, and UTF-16, the text of
// the Windows wide calls and of UTF-16 INI files. The one place that knows
// how the two map onto each other.
//
// The mapping is lossless for every UTF-16 text: an unpaired surrogate
// travels as its own three-byte UTF-8 form and comes back as the same unit,
// so any file name the system hands out can be handed back. Pure functions;
// safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Decodes one UTF-8 sequence at text[i] (surrogate code points accepted).
// Returns its length, or 0 when the bytes there are not a valid sequence.
std::size_t DecodeUtf8At(std::string_view text, std::size_t i, std::uint32_t& codePoint);

// Appends the UTF-8 form of `codePoint` (up to 0x10FFFF) to `out`.
void AppendUtf8(std::string& out, std::uint32_t codePoint);

// UTF-16 units to UTF-8. A high surrogate followed by a low one is one
// character; any other surrogate keeps its own code.
std::string Utf16ToUtf8(std::u16string_view text);

// UTF-8 to UTF-16. A byte that starts no valid sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

#if defined(_WIN32)
// The same conversions on the wide texts of the Windows calls.
std::string WideToUtf8(std::wstring_view text);
std::wstring Utf8ToWide(std::string_view text);
#endif

// The number of UTF-16 units Utf8ToUtf16 gives for `text`, without building
// it: what a Windows path limit counts.
std::size_t Utf16Length(std::string_view text);
