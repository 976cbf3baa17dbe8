/*
 * Turns arbitrary bytes into text that stays on one output line: printable bytes and bytes from
 * 0x80 up pass through, control bytes become escapes, and an over-long text is cut at `limit` and
 * marked.
 */
#include "scan/log_text.h"

AnsiString PrintableText(std::string_view text, std::size_t limit) {
    static constexpr char kHex[] = "0123456789abcdef";
    const bool cut = text.size() > limit;
    if (cut) text = text.substr(0, limit);
    AnsiString shown;
    shown.reserve(text.size() + 3);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            shown += c;
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\t') {
            shown += "\\t";
        } else {
            shown += "\\x";
            // High nibble, then low: byte 0x1B becomes \x1b.
            shown += kHex[byte >> 4];
            shown += kHex[byte & 15];
        }
    }
    if (cut) shown += "...";
    return shown;
}
