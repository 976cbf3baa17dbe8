/*
 * Tests the INI number helpers. ParseIniInteger takes signed decimal or unsigned hex ("0x" or "$")
 * within 32 bits. ParseIniFloat takes a point or a comma as the decimal mark. FormatIniFloat must
 * write text that ParseIniFloat turns back into the same double.
 */
#include "ini/ini_numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

TEST(ParseIniInteger, AcceptsDecimalAndHexWithin32Bits) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> expected;
    };
    // Hex is read as a 32-bit pattern, so "0xFFFFFFFF" gives -1 and "0x80000000" gives INT32_MIN,
    // while one more digit of value is refused; a sign is allowed only on decimal text, so "-0x10"
    // fails.
    const Case cases[] = {
        {"0", 0},
        {"42", 42},
        {"+42", 42},
        {"-42", -42},
        {" \t 17 \t", 17},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"0x1F", 31},
        {"0X1f", 31},
        {"$ff", 255},
        {"$7FFFFFFF", 2147483647},
        {"0xFFFFFFFF", -1},
        {"0x80000000", INT32_MIN},
        {"0x000000001", 1},
        {"0x100000000", std::nullopt},
        {"0x", std::nullopt},
        {"$", std::nullopt},
        {"0xG", std::nullopt},
        {"-0x10", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"1 2", std::nullopt},
        {"12abc", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"--1", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseIniInteger(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(ParseIniFloat, AcceptsPointOrCommaAndNothingElse) {
    struct Case {
        const char* text;
        std::optional<double> expected;
    };
    // At most one separator is allowed, so "1.000,5" is refused rather than read as grouping; an
    // exponent that overflows ("1e999") is refused, not turned into infinity.
    const Case cases[] = {
        {"1.5", 1.5},
        {"1,5", 1.5},
        {" -2.25 ", -2.25},
        {"+3", 3.0},
        {".5", 0.5},
        {",5", 0.5},
        {"5.", 5.0},
        {"1e3", 1000.0},
        {"1,5E-2", 0.015},
        {"-0", -0.0},
        {"0x10", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1.5.2", std::nullopt},
        {"1,5,2", std::nullopt},
        {"1.000,5", std::nullopt},
        {"1e", std::nullopt},
        {"e5", std::nullopt},
        {".", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"1 5", std::nullopt},
        {"1e999", std::nullopt},
        {"12abc", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseIniFloat(c.text), c.expected) << '"' << c.text << '"';
    }
    // -0.0 and 0.0 compare equal, so the table cannot show that the sign survives; signbit checks
    // it.
    EXPECT_TRUE(std::signbit(*ParseIniFloat("-0")));
}

// Random bit patterns cover the awkward doubles (subnormals, huge exponents,
// long mantissas) that a handful of examples would miss.
TEST(FormatIniFloat, ShortestTextReadsBackAsTheSameDouble) {
    // The fixed seed makes every run draw the same 20000 patterns, so a failure repeats.
    std::mt19937_64 random(12);
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        const auto text = FormatIniFloat(value);
        if (!std::isfinite(value)) {
            EXPECT_FALSE(text);
            continue;
        }
        ASSERT_TRUE(text);
        EXPECT_EQ(text->find(','), std::string::npos);
        const auto back = ParseIniFloat(*text);
        ASSERT_TRUE(back) << *text;
        // Bytes are compared instead of using ==, so a signed zero that comes back with the other
        // sign fails.
        EXPECT_EQ(std::memcmp(&*back, &value, sizeof value), 0) << *text;
    }
    EXPECT_EQ(FormatIniFloat(0.1), "0.1");
    EXPECT_EQ(FormatIniFloat(100.0), "100");
    // 1.1F widened to double is not 1.1, and the shortest text that reads back as that double
    // needs 16 digits.
    EXPECT_EQ(FormatIniFloat(static_cast<double>(1.1F)), "1.100000023841858");
}

}  // namespace
