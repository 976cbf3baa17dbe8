#include "scan/report_check.h"

#include <gtest/gtest.h>

#include "support/report_bytes.h"
#include "support/temp_dir.h"

namespace {

using test_support::ReportBytes;
using test_support::TempDir;
using test_support::WriteFile;

// The text with every '|' made a NUL byte.
std::string Z(std::string text) {
    for (char& c : text) {
        if (c == '|') c = '\0';
    }
    return text;
}

// "HEADER", NUL, a free byte, a 4-byte field, then the fields ('|' is NUL).
std::string H(const std::string& fields) {
    return Z("HEADER|\x07\x01\x02\x03\x04" + fields);
}

struct HeaderCase {
    const char* name;
    std::string bytes;
    int expected;
};

class IsReportFileHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(IsReportFileHeader, JudgesByTheHeaderBytes) {
    TempDir dir;
    WriteFile(dir / "file.rpt", GetParam().bytes);
    EXPECT_EQ(IsReportFile(dir / "file.rpt"), GetParam().expected);
    EXPECT_EQ(test_support::ReadFile(dir / "file.rpt"), GetParam().bytes);  // never changed
}

const std::string k1023(1023, 'x');
const std::string k1024(1024, 'x');

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, IsReportFileHeader,
    ::testing::Values(
        HeaderCase{"Minimal", H("2.2|1|A|B"), 1},
        HeaderCase{"FourthEndsInNul", H("2.2|1|A|B|"), 1},
        HeaderCase{"TrailingBytesIgnored", H("2.2|1|A|B|junk"), 1},
        HeaderCase{"NoFourthField", H("2.2|1|A|"), 0},
        HeaderCase{"EmptyFourthField", H("2.2|1|A||"), 0},
        HeaderCase{"EmptyThirdField", H("2.2|1||B"), 0},
        HeaderCase{"ThirdRunsToEnd", H("2.2|1|A"), 0},
        HeaderCase{"LowerCaseMagic", Z("header|\x07\x01\x02\x03\x04" "2.2|1|A|B"), 0},
        HeaderCase{"NoNulAtSix", Z("HEADERX\x07\x01\x02\x03\x04" "2.2|1|A|B"), 0},
        HeaderCase{"ByteSevenIsFree", Z("HEADER|||||" "|2.2|1|A|B"), 1},
        HeaderCase{"ElevenBytes", Z("HEADER|\x07\x01\x02\x03"), 0},
        HeaderCase{"TwelveBytes", H(""), 0},
        HeaderCase{"Empty", "", 0},
        HeaderCase{"Version220", H("2.20|1|A|B"), 0},
        HeaderCase{"VersionWithSpace", H("2.2 |1|A|B"), 0},
        HeaderCase{"VersionRunsToEnd", H("2.2"), 0},
        HeaderCase{"NumberZero", H("2.2|0|A|B"), 0},
        HeaderCase{"NumberNegative", H("2.2|-5|A|B"), 0},
        HeaderCase{"NumberLetters", H("2.2|abc|A|B"), 0},
        HeaderCase{"NumberEmpty", H("2.2||A|B"), 0},
        HeaderCase{"NumberSignWithoutDigits", H("2.2|+|A|B"), 0},
        HeaderCase{"NumberThenLetters", H("2.2|7abc|A|B"), 1},
        HeaderCase{"NumberAfterBlank", H("2.2| 12|A|B"), 1},
        HeaderCase{"NumberAfterTabAndPlus", H("2.2|\t+3|A|B"), 1},
        HeaderCase{"NumberHuge", H("2.2|99999999999999999999999|A|B"), 1},
        HeaderCase{"NumberHugeNegative", H("2.2|-99999999999999999999999|A|B"), 0},
        HeaderCase{"Field3Of1023", H("2.2|1|" + k1023 + "|B"), 1},
        HeaderCase{"Field3Of1024", H("2.2|1|" + k1024 + "|B"), 0},
        HeaderCase{"Field4Of1023AtEnd", H("2.2|1|A|" + k1023), 1},
        HeaderCase{"Field4Of1024", H("2.2|1|A|" + k1024), 0},
        HeaderCase{"AllFieldsLongest",
                   H("2.2|1" + std::string(1022, ' ') + "|" + k1023 + "|" + k1023 + "|"), 1},
        HeaderCase{"LineBreaksAreOrdinaryBytes", H("2.2|1\r\n|\r\n|\n"), 1},
        HeaderCase{"LineBreakEndsNoField", H("2.2\r\n|1|A|B"), 0}),
    [](const auto& info) { return info.param.name; });
// clang-format on

TEST(IsReportFile, WhatCannotBeReadIsNoReport) {
    TempDir dir;
    EXPECT_EQ(IsReportFile(""), 0);
    EXPECT_EQ(IsReportFile(dir / "missing.rpt"), 0);
    EXPECT_EQ(IsReportFile(dir.path()), 0);
}

TEST(IsReportFile, ReportFixtureIsAReport) {
    TempDir dir;
    WriteFile(dir / "r.rpt", ReportBytes("42", std::string(100000, 'b')));
    EXPECT_EQ(IsReportFile(dir / "r.rpt"), 1);
}

}  // namespace
