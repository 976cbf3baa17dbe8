/*
 * Checks two path helpers: WithSeparator, run over a table of folder texts by a parameterized
 * suite named after each case's name field, and UpperAscii with AnsiUpperCase, which must change
 * only the bytes 'a' to 'z'.
 */
#include "platform/path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SeparatorCase {
    const char* name;
    std::string folder;
    std::string expected;
};

// Building kSep from kPathSeparator lets the same table hold on a platform with either separator.
const std::string kSep(1, kPathSeparator);

class WithSeparatorTest : public ::testing::TestWithParam<SeparatorCase> {};

TEST_P(WithSeparatorTest, EndsInExactlyOneSeparator) {
    EXPECT_EQ(WithSeparator(GetParam().folder), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, WithSeparatorTest,
    ::testing::Values(SeparatorCase{"Empty", "", kSep},
                      SeparatorCase{"WithoutOne", "data", "data" + kSep},
                      SeparatorCase{"WithOne", "data" + kSep, "data" + kSep},
                      // One is added at most, none is ever removed.
                      SeparatorCase{"WithTwo", "data" + kSep + kSep, "data" + kSep + kSep},
                      SeparatorCase{"RootAlone", kSep, kSep}),
    [](const ::testing::TestParamInfo<SeparatorCase>& info) { return info.param.name; });

TEST(UpperAscii, ChangesOnlyAsciiLetters) {
    EXPECT_EQ(UpperAscii('a'), 'A');
    EXPECT_EQ(UpperAscii('z'), 'Z');
    EXPECT_EQ(UpperAscii('A'), 'A');
    EXPECT_EQ(UpperAscii('.'), '.');
    // '{' comes just after 'z' and '`' just before 'a' in ASCII, so these check both ends of the
    // lowercase range.
    EXPECT_EQ(UpperAscii('{'), '{');
    EXPECT_EQ(UpperAscii('`'), '`');
    // A byte of a UTF-8 sequence stays as it is ("\xc3\xa9" is e acute).
    EXPECT_EQ(UpperAscii('\xc3'), '\xc3');
    EXPECT_EQ(UpperAscii('\xa9'), '\xa9');
    EXPECT_EQ(AnsiUpperCase("r\xc3\xa9port.rpt"), "R\xc3\xa9PORT.RPT");
}

}  // namespace
