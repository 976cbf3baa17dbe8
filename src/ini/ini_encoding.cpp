#include "ini/ini_encoding.h"

#include <cstdint>

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LEBom = "\xFF\xFE";
constexpr std::string_view kUtf16BEBom = "\xFE\xFF";

bool IsUtf16(IniEncoding e) {
    return e == IniEncoding::Utf16LE || e == IniEncoding::Utf16BE;
}

void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at text[i] (surrogate code points accepted).
// Returns its length, or 0 when the bytes there are not a valid sequence.
std::size_t DecodeUtf8(std::string_view text, std::size_t i, std::uint32_t& cp) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t len;
    std::uint32_t min;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2, cp = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3, cp = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - i < len) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF) return 0;
    return len;
}

void AppendUnit(std::string& out, std::uint32_t unit, bool bigEndian) {
    const char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
}

std::string DecodeUtf16(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    const std::size_t units = bytes.size() / 2;
    const auto unitAt = [&](std::size_t k) -> std::uint32_t {
        const auto a = static_cast<unsigned char>(bytes[2 * k]);
        const auto b = static_cast<unsigned char>(bytes[2 * k + 1]);
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    for (std::size_t k = 0; k < units; ++k) {
        const std::uint32_t u = unitAt(k);
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
            const std::uint32_t next = unitAt(k + 1);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
                ++k;
                continue;
            }
        }
        AppendUtf8(out, u);  // an unpaired surrogate keeps its own code
    }
    return out;
}

void EncodeUtf16(std::string& out, std::string_view text, bool bigEndian) {
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t cp = 0;
        std::size_t len = DecodeUtf8(text, i, cp);
        if (len == 0) {  // unreachable for checked text; never write a broken unit
            cp = 0xFFFD;
            len = 1;
        }
        if (cp >= 0x10000) {
            AppendUnit(out, 0xD800 + ((cp - 0x10000) >> 10), bigEndian);
            AppendUnit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF), bigEndian);
        } else {
            AppendUnit(out, cp, bigEndian);
        }
        i += len;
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
        if (body.size() % 2 != 0) result.trailer.assign(1, body.back());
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
    out += trailer;
    return out;
}

bool IsEncodable(IniEncoding encoding, std::string_view text) {
    if (!IsUtf16(encoding)) return true;
    bool afterHighSurrogate = false;
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t cp = 0;
        const std::size_t len = DecodeUtf8(text, i, cp);
        if (len == 0) return false;
        // Two surrogate halves written apart would join into one character
        // in UTF-16 and read back differently.
        if (afterHighSurrogate && cp >= 0xDC00 && cp <= 0xDFFF) return false;
        afterHighSurrogate = cp >= 0xD800 && cp <= 0xDBFF;
        i += len;
    }
    return true;
}
