// The byte encodings an INI file may come in, and the lossless conversion
// between a file's bytes and the 8-bit text the INI document works on.
#pragma once

#include <string>
#include <string_view>

enum class IniEncoding {
    Bytes,    // no byte-order mark: the bytes are the text (UTF-8, or any bytes
              // where the system has no ANSI code page)
    Ansi,     // no byte-order mark, in the system's ANSI code page (Windows)
    Utf8Bom,  // UTF-8 behind the mark EF BB BF
    Utf16LE,  // UTF-16 little-endian behind the mark FF FE
    Utf16BE,  // UTF-16 big-endian behind the mark FE FF
};

struct DecodedIni {
    IniEncoding encoding = IniEncoding::Bytes;
    // The text without its byte-order mark. UTF-16 and the ANSI code page
    // are turned into UTF-8; an unpaired surrogate, and a byte that is no
    // character of the code page, become three-byte forms that survive the
    // way back.
    std::string text;
    // Bytes that belong to no character (the odd last byte of a UTF-16 file),
    // written back unchanged after the text.
    std::string trailer;
};

// Takes the file's bytes; never fails, whatever they hold. Without a
// byte-order mark, on a system with an ANSI code page (Windows), a file is
// UTF-8 when it holds non-ASCII text that is valid UTF-8, and in the ANSI
// code page otherwise (an all-ASCII file is written in the code page, as the
// product writes it).
DecodedIni DecodeIniBytes(std::string bytes);

// The file's bytes for `text` in `encoding`, mark and trailer included. For
// DecodeIniBytes's own output this gives back the original bytes exactly.
std::string EncodeIniText(IniEncoding encoding, std::string_view text, std::string_view trailer);

// Whether `text` can be stored in a file of `encoding`: always for the
// UTF-8 and byte encodings; for UTF-16 only UTF-8 converts back (an unpaired
// surrogate in its three-byte form included, but not a high half followed by
// a low one); for the ANSI code page only characters that it has.
bool IsEncodable(IniEncoding encoding, std::string_view text);
