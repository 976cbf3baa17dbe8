/*
 * Parses the INI file's integers and decimals from text and formats doubles back, with no
 * exceptions and no dependence on the locale. Small helpers trim blanks and tabs, read hex digits
 * and skip runs of decimal digits. ParseIniInteger chooses hex or decimal by prefix. ParseIniFloat
 * checks the accepted shape by hand, then hands a normalized copy to from_chars. FormatIniFloat
 * relies on to_chars for the shortest text that reads back exactly.
 */
#include "ini/ini_numbers.h"

#include <charconv>
#include <cmath>

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::int32_t> ParseHex(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        const int d = HexValue(c);
        if (d < 0) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(d);
        // Stopping once the value passes 32 bits keeps a long digit run from overflowing the
        // 64-bit accumulator; leading zeros do no harm, since "000000001" stays 1.
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    // Going through uint32_t turns 80000000..FFFFFFFF into negatives with the same bits, so
    // "FFFFFFFF" gives -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

std::size_t SkipDigits(std::string_view s, std::size_t i) {
    while (i < s.size() && IsDigit(s[i])) ++i;
    return i;
}

}  // namespace

std::optional<std::int32_t> ParseIniInteger(std::string_view text) {
    const std::string_view s = TrimBlanks(text);
    // A bare "$" or "0x" leaves no digits and fails. A sign before the prefix, as in "-0x10", is
    // not hex and fails in the decimal loop.
    if (s.starts_with('$')) return ParseHex(s.substr(1));
    if (s.starts_with("0x") || s.starts_with("0X")) return ParseHex(s.substr(2));

    std::size_t i = 0;
    const bool negative = !s.empty() && s[0] == '-';
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) i = 1;
    // Refuses empty text and a lone sign.
    if (i == s.size()) return std::nullopt;
    std::int64_t magnitude = 0;
    for (; i < s.size(); ++i) {
        if (!IsDigit(s[i])) return std::nullopt;
        magnitude = magnitude * 10 + (s[i] - '0');
        // 2147483648 is let through so that "-2147483648" fits; "+2147483648" is refused just
        // below.
        if (magnitude > 2147483648LL) return std::nullopt;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > 2147483647LL) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::optional<double> ParseIniFloat(std::string_view text) {
    std::string_view s = TrimBlanks(text);
    // Check the shape first: from_chars alone would also take "inf", "nan"
    // and forms this file format does not have.
    std::size_t i = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
    const std::size_t intEnd = SkipDigits(s, i);
    std::size_t end = intEnd;
    std::size_t separator = std::string_view::npos;
    if (end < s.size() && (s[end] == '.' || s[end] == ',')) {
        separator = end;
        end = SkipDigits(s, end + 1);
    }
    // Counts digits on both sides of the separator, so "." and "-," give 0 and fail, while ".5"
    // and "5." pass.
    const std::size_t mantissaDigits = end - i - (separator == std::string_view::npos ? 0 : 1);
    if (mantissaDigits == 0) return std::nullopt;
    if (end < s.size() && (s[end] == 'e' || s[end] == 'E')) {
        std::size_t e = end + 1;
        if (e < s.size() && (s[e] == '-' || s[e] == '+')) ++e;
        const std::size_t expEnd = SkipDigits(s, e);
        if (expEnd == e) return std::nullopt;
        end = expEnd;
    }
    if (end != s.size()) return std::nullopt;

    // from_chars takes no leading '+', so the copy drops it and the separator shifts left by one:
    // "+1,5" becomes "1,5", and its index 2 becomes 1 and turns into '.'. Reaching here implies at
    // least one digit, so s[0] exists.
    std::string normal(s[0] == '+' ? s.substr(1) : s);
    if (separator != std::string_view::npos) normal[separator - (s[0] == '+' ? 1 : 0)] = '.';
    double value = 0;
    const auto [ptr, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), value);
    // A value beyond double's range makes from_chars report an error, which gives nullopt here.
    if (ec != std::errc() || ptr != normal.data() + normal.size()) return std::nullopt;
    return value;
}

std::optional<std::string> FormatIniFloat(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    char buffer[64];
    // With no format argument, to_chars writes the shortest form that round-trips, which fits
    // easily in 64 bytes.
    const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) return std::nullopt;
    return std::string(buffer, ptr);
}
