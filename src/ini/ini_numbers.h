// The text forms of numbers in the INI file. Parsing never depends on the
// process locale and never throws: text that is not a number gives nullopt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A decimal number with an optional sign, or hexadecimal digits after "0x"
// ("0X") or "$", blanks and tabs around it ignored. Decimal must lie within
// -2147483648..2147483647; hexadecimal may use all 32 bits, and 80000000 to
// FFFFFFFF read as the negative numbers of the same bit pattern.
std::optional<std::int32_t> ParseIniInteger(std::string_view text);

// A decimal number: optional sign, digits with at most one "." or "," as the
// decimal separator, optional exponent ("e" or "E", optional sign, digits),
// blanks and tabs around it ignored. No "inf", "nan" or hexadecimal forms; a
// number beyond the range of double is not a number.
std::optional<double> ParseIniFloat(std::string_view text);

// The shortest text that ParseIniFloat reads back as exactly `value`, always
// with "." (for example "0.1", "-2", "1e+20"). nullopt for infinities and NaN,
// which have no such text.
std::optional<std::string> FormatIniFloat(double value);
