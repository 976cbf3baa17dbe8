#include <windows.h>

#include <cstdint>

#include "platform/ansi_code_page.h"
#include "platform/utf16.h"

namespace {

constexpr std::uint32_t kEscapeBase = 0xDC00;  // + byte, for bytes 0x80 to 0xFF

// The code page and what each single byte means in it, found once.
struct CodePage {
    UINT id = CP_ACP;
    bool multiByte = false;    // some bytes lead a two-byte character
    wchar_t single[256] = {};  // the character of a byte alone, 0: none that comes back
};

// No best-fit guesses ("e" for "é"): a character without its own form fails.
// UTF-8 as the code page takes no such flag and never guesses.
DWORD FlagsFor(UINT page) {
    return page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
}

// The UTF-16 form of `length` bytes as one character, when it converts back
// to exactly those bytes; else 0 units.
int CharacterOf(UINT page, const char* bytes, int length, wchar_t out[2]) {
    const int units = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes, length, out, 2);
    if (units <= 0) return 0;
    char back[8];
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(page, FlagsFor(page), out, units, back, sizeof back, nullptr,
                                      page == CP_UTF8 ? nullptr : &usedDefault);
    if (n != length || usedDefault ||
        std::string_view(back, n) != std::string_view(bytes, length)) {
        return 0;
    }
    return units;
}

const CodePage& Page() {
    static const CodePage page = [] {
        CodePage p;
        p.id = GetACP();
        CPINFO info;
        p.multiByte = GetCPInfo(p.id, &info) && info.MaxCharSize > 1;
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            wchar_t out[2];
            if (CharacterOf(p.id, &byte, 1, out) == 1) p.single[b] = out[0];
        }
        return p;
    }();
    return page;
}

void AppendUnits(std::string& out, const wchar_t* units, int count) {
    out += WideToUtf8(std::wstring_view(units, static_cast<std::size_t>(count)));
}

}  // namespace

bool HasAnsiCodePage() {
    return true;
}

std::string AnsiToUtf8(std::string_view bytes) {
    const CodePage& page = Page();
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (std::size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            out += static_cast<char>(byte);
            ++i;
            continue;
        }
        wchar_t units[2];
        if (page.multiByte && i + 1 < bytes.size() && IsDBCSLeadByteEx(page.id, byte)) {
            const int count = CharacterOf(page.id, bytes.data() + i, 2, units);
            if (count > 0) {
                AppendUnits(out, units, count);
                i += 2;
                continue;
            }
        }
        if (page.single[byte] != 0) {
            AppendUnits(out, &page.single[byte], 1);
        } else {
            AppendUtf8(out, kEscapeBase + byte);
        }
        ++i;
    }
    return out;
}

bool Utf8ToAnsi(std::string_view text, std::string* bytes) {
    const CodePage& page = Page();
    bytes->clear();
    bytes->reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t codePoint = 0;
        const std::size_t length = DecodeUtf8At(text, i, codePoint);
        if (length == 0) return false;
        i += length;
        if (codePoint < 0x80) {
            *bytes += static_cast<char>(codePoint);
            continue;
        }
        if (codePoint >= kEscapeBase + 0x80 && codePoint <= kEscapeBase + 0xFF) {
            *bytes += static_cast<char>(codePoint - kEscapeBase);
            continue;
        }
        const std::wstring units = Utf8ToWide(text.substr(i - length, length));
        char out[8];
        BOOL usedDefault = FALSE;
        const int n = WideCharToMultiByte(page.id, FlagsFor(page.id), units.data(),
                                          static_cast<int>(units.size()), out, sizeof out, nullptr,
                                          page.id == CP_UTF8 ? nullptr : &usedDefault);
        if (n <= 0 || usedDefault) return false;
        bytes->append(out, static_cast<std::size_t>(n));
    }
    return true;
}
