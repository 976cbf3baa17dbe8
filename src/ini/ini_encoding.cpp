/*
 * Picks a file's encoding and converts between its bytes and the UTF-8 or raw 8-bit text that the
 * INI document parses. DecodeIniBytes picks the encoding from a byte-order mark, or, without one,
 * from whether the bytes are non-ASCII UTF-8 on a system that has an ANSI code page. It strips the
 * mark and keeps an odd last UTF-16 byte as a trailer. EncodeIniText reverses this for the same
 * encoding and appends the trailer. IsEncodable is the check that writers run first so that the
 * conversion back cannot lose text.
 */
#include "ini/ini_encoding.h"

#include <cstdint>

#include "platform/ansi_code_page.h"
#include "platform/utf16.h"

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LEBom = "\xFF\xFE";
constexpr std::string_view kUtf16BEBom = "\xFE\xFF";

bool IsUtf16(IniEncoding e) {
    return e == IniEncoding::Utf16LE || e == IniEncoding::Utf16BE;
}

// Whether the bytes are UTF-8 text with at least one character beyond ASCII
// (strict UTF-8: no surrogate code points).
bool IsNonAsciiUtf8(std::string_view bytes) {
    // Stays false for all-ASCII input, so "abc" returns false and such a file takes the ANSI
    // branch, while "é" stored as C3 A9 returns true and stays Bytes.
    bool nonAscii = false;
    for (std::size_t i = 0; i < bytes.size();) {
        std::uint32_t codePoint = 0;
        const std::size_t length = DecodeUtf8At(bytes, i, codePoint);
        // A zero length means no sequence decodes at i; any such byte makes the whole file
        // non-UTF-8.
        if (length == 0 || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return false;
        nonAscii |= length > 1;
        i += length;
    }
    return nonAscii;
}

// bytes.size() / 2 drops an odd last byte; DecodeIniBytes keeps that byte as the trailer. In
// little-endian order, the pair 41 00 gives a=0x41 and b=0 and so the unit 0x0041.
std::string DecodeUtf16(std::string_view bytes, bool bigEndian) {
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t k = 0; k < units.size(); ++k) {
        const auto a = static_cast<unsigned char>(bytes[2 * k]);
        const auto b = static_cast<unsigned char>(bytes[2 * k + 1]);
        units[k] = static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
    }
    return Utf16ToUtf8(units);
}

void EncodeUtf16(std::string& out, std::string_view text, bool bigEndian) {
    for (const char16_t unit : Utf8ToUtf16(text)) {
        // Each unit is split into its two bytes, with the high byte first only for big-endian, so
        // 0x00E9 becomes E9 00 in little-endian.
        const char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
}

}  // namespace

DecodedIni DecodeIniBytes(std::string bytes) {
    DecodedIni result;
    const std::string_view view = bytes;
    if (view.starts_with(kUtf8Bom)) {
        result.encoding = IniEncoding::Utf8Bom;
        bytes.erase(0, kUtf8Bom.size());
        result.text = std::move(bytes);
    } else if (view.starts_with(kUtf16LEBom) || view.starts_with(kUtf16BEBom)) {
        const bool bigEndian = view.starts_with(kUtf16BEBom);
        result.encoding = bigEndian ? IniEncoding::Utf16BE : IniEncoding::Utf16LE;
        const std::string_view body = view.substr(2);
        result.text = DecodeUtf16(body, bigEndian);
        // A 5-byte body gives two units, and its fifth byte is kept here so that it is written
        // back at the end.
        if (body.size() % 2 != 0) result.trailer.assign(1, body.back());
    } else if (HasAnsiCodePage() && !IsNonAsciiUtf8(view)) {
        result.encoding = IniEncoding::Ansi;
        result.text = AnsiToUtf8(view);
    } else {
        result.text = std::move(bytes);
    }
    return result;
}

std::string EncodeIniText(IniEncoding encoding, std::string_view text, std::string_view trailer) {
    std::string out;
    switch (encoding) {
        case IniEncoding::Bytes:
            out.reserve(text.size() + trailer.size());
            out += text;
            break;
        case IniEncoding::Ansi:
            // Checked by IsEncodable before any write; the text read from the
            // file always converts back.
            if (!Utf8ToAnsi(text, &out)) out.assign(text);
            break;
        case IniEncoding::Utf8Bom:
            out.reserve(kUtf8Bom.size() + text.size() + trailer.size());
            out += kUtf8Bom;
            out += text;
            break;
        case IniEncoding::Utf16LE:
        case IniEncoding::Utf16BE: {
            const bool bigEndian = encoding == IniEncoding::Utf16BE;
            out.reserve(2 + 2 * text.size() + trailer.size());
            out += bigEndian ? kUtf16BEBom : kUtf16LEBom;
            EncodeUtf16(out, text, bigEndian);
            break;
        }
    }
    // The trailer is appended in every encoding, so an odd UTF-16 byte returns after the encoded
    // text.
    out += trailer;
    return out;
}

bool IsEncodable(IniEncoding encoding, std::string_view text) {
    // Checks by trial conversion; the converted bytes are thrown away.
    if (encoding == IniEncoding::Ansi) {
        std::string bytes;
        return Utf8ToAnsi(text, &bytes);
    }
    // Bytes and Utf8Bom store any text as it is.
    if (!IsUtf16(encoding)) return true;
    bool afterHighSurrogate = false;
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t cp = 0;
        const std::size_t len = DecodeUtf8At(text, i, cp);
        if (len == 0) return false;
        // Two surrogate halves written apart would join into one character
        // in UTF-16 and read back differently.
        if (afterHighSurrogate && cp >= 0xDC00 && cp <= 0xDFFF) return false;
        // Only the previous code point counts: U+D800 then U+DC00 fails, but U+D800, then "a",
        // then U+DC00 passes.
        afterHighSurrogate = cp >= 0xD800 && cp <= 0xDBFF;
        i += len;
    }
    return true;
}
