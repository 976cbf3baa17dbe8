/*
 * Converts one code point at a time: DecodeUtf8At reads a UTF-8 sequence and AppendUtf8 writes
 * one, while ToUtf8 and FromUtf8 join or split surrogates around them for char16_t and, on
 * Windows, wchar_t. Utf16Length walks the text exactly as FromUtf8 does, so its count matches
 * FromUtf8's output, one U+FFFD per rejected byte included.
 */
#include "platform/utf16.h"

namespace {

bool IsHighSurrogate(std::uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(std::uint32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

// The caller must keep i below text.size(), because the lead byte is read without a check.
std::size_t DecodeUtf8At(std::string_view text, std::size_t i, std::uint32_t& codePoint) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length;
    std::uint32_t least;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, codePoint = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, codePoint = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, codePoint = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text is invalid, so nothing past the end is read.
    if (text.size() - i < length) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
    }
    // Rejects overlong forms: E0 80 80 decodes to 0, below 0x800, and gives 0. Surrogates such as
    // ED A0 80 (0xD800) pass, so lone surrogates round-trip.
    if (codePoint < least || codePoint > 0x10FFFF) return 0;
    return length;
}

// Example: U+00E9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
void AppendUtf8(std::string& out, std::uint32_t codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

namespace {

template <class Unit>
std::string ToUtf8(std::basic_string_view<Unit> text) {
    static_assert(sizeof(Unit) == 2, "UTF-16 units");
    std::string out;
    out.reserve(text.size());
    for (std::size_t k = 0; k < text.size(); ++k) {
        const std::uint32_t unit = static_cast<std::uint16_t>(text[k]);
        // A high surrogate at the very end, or one without a low surrogate after it, falls through
        // and is written alone.
        if (IsHighSurrogate(unit) && k + 1 < text.size()) {
            const std::uint32_t next = static_cast<std::uint16_t>(text[k + 1]);
            if (IsLowSurrogate(next)) {
                // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                ++k;
                continue;
            }
        }
        AppendUtf8(out, unit);
    }
    return out;
}

template <class Unit>
std::basic_string<Unit> FromUtf8(std::string_view text) {
    static_assert(sizeof(Unit) == 2, "UTF-16 units");
    std::basic_string<Unit> out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t codePoint = 0;
        std::size_t length = DecodeUtf8At(text, i, codePoint);
        // Skipping one byte lets the next byte start a fresh attempt, so each bad byte yields its
        // own U+FFFD.
        if (length == 0) {
            codePoint = 0xFFFD;
            length = 1;
        }
        if (codePoint >= 0x10000) {
            out += static_cast<Unit>(0xD800 + ((codePoint - 0x10000) >> 10));
            out += static_cast<Unit>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
        } else {
            out += static_cast<Unit>(codePoint);
        }
        i += length;
    }
    return out;
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
    return ToUtf8(text);
}

std::u16string Utf8ToUtf16(std::string_view text) {
    return FromUtf8<char16_t>(text);
}

#if defined(_WIN32)
std::string WideToUtf8(std::wstring_view text) {
    return ToUtf8(text);
}

std::wstring Utf8ToWide(std::string_view text) {
    return FromUtf8<wchar_t>(text);
}
#endif

std::size_t Utf16Length(std::string_view text) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t codePoint = 0;
        const std::size_t length = DecodeUtf8At(text, i, codePoint);
        // Only four-byte sequences need a surrogate pair; an invalid byte counts as its one U+FFFD
        // unit and advances one byte.
        units += length == 4 ? 2 : 1;
        i += length == 0 ? 1 : length;
    }
    return units;
}
