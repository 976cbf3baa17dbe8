/*
 * Checks how the report check judges a file: each table case writes header bytes to a temporary
 * file, then asks both IsReportFile for its 0 or 1 and ExplainReportFile with
 * DescribeHeaderVerdict for the exact sentence, and makes sure the file is left as written. The
 * cases walk the header rule by rule: the magic text and its NUL, the 12-byte fixed part, the
 * exact version, a positive report number, then the third and fourth fields with their 1023-byte
 * limit. Further tests cover paths that cannot be opened, the escaping used in explanations, and a
 * full fixture report.
 */
#include "scan/report_check.h"

#include <gtest/gtest.h>

#include "platform/path.h"
#include "scan/log_text.h"
#include "support/report_bytes.h"
#include "support/temp_dir.h"

namespace {

using test_support::ReportBytes;
using test_support::TempDir;
using test_support::WriteFile;

// The text with every '|' made a NUL byte.
std::string Z(std::string text) {
    // The text is taken by value, so the caller's string is untouched; '|' stands in for NUL
    // because a NUL inside a literal would end it when the literal becomes a std::string.
    for (char& c : text) {
        if (c == '|') c = '\0';
    }
    return text;
}

// "HEADER", NUL, a free byte, a 4-byte field, then the fields ('|' is NUL).
std::string H(const std::string& fields) {
    // Z runs after the concatenation, so every '|' in the fields becomes a NUL too; for example,
    // H("") is exactly the 12 fixed bytes.
    return Z("HEADER|\x07\x01\x02\x03\x04" + fields);
}

// What ExplainReportFile says of the file, as --explain prints it.
std::string Explain(const std::string& path) {
    // Gives the same sentence the table compares, so the tests below match the tool's wording word
    // for word.
    return DescribeHeaderVerdict(ExplainReportFile(path));
}

// Prefix of every accepted verdict; the cases finish it with the number and ")".
const std::string kReport = "a report file (format 2.2, report number ";
// Prefix of every refusal; the first rule broken follows it.
const std::string kNot = "NOT a report file: ";

struct HeaderCase {
    const char* name;
    std::string bytes;
    // 1 or 0, compared with IsReportFile's result as it stands.
    int expected;
    // The whole sentence DescribeHeaderVerdict must give, from the first rule broken to the end.
    std::string explanation;
};

class IsReportFileHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(IsReportFileHeader, JudgesByTheHeaderBytes) {
    TempDir dir;
    WriteFile(dir / "file.rpt", GetParam().bytes);
    // The same bytes go through IsReportFile here and through ExplainReportFile in the next test.
    EXPECT_EQ(IsReportFile(dir / "file.rpt"), GetParam().expected);
    EXPECT_EQ(test_support::ReadFile(dir / "file.rpt"), GetParam().bytes);  // never changed
}

TEST_P(IsReportFileHeader, ExplainsTheFirstRuleBroken) {
    TempDir dir;
    WriteFile(dir / "file.rpt", GetParam().bytes);
    const HeaderVerdict verdict = ExplainReportFile(dir / "file.rpt");
    // Ties the two entry points together: a verdict with no fault exactly when IsReportFile gives
    // 1.
    EXPECT_EQ(verdict.fault == HeaderFault::kNone, GetParam().expected == 1);
    EXPECT_EQ(DescribeHeaderVerdict(verdict), GetParam().explanation);
    EXPECT_EQ(test_support::ReadFile(dir / "file.rpt"), GetParam().bytes);
}

// A field of 1023 bytes plus its NUL is the longest accepted; one byte more gives kTooLong.
const std::string k1023(1023, 'x');
const std::string k1024(1024, 'x');
// Field 1 starts at offset 12; in H("2.2|1|A|B") field 2 at 16, 3 at 18, 4 at 20.
const std::string kTooLong = " runs past its 1023-byte limit without its NUL";
// The empty case and the 11-byte case ("HEADER", NUL and four more bytes: 7 + 4 = 11) both end
// with this text.
const std::string kTooShort = " bytes long, shorter than the 12-byte fixed part of the header";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, IsReportFileHeader,
    ::testing::Values(
        HeaderCase{"Minimal", H("2.2|1|A|B"), 1, kReport + "1)"},
        HeaderCase{"FourthEndsInNul", H("2.2|1|A|B|"), 1, kReport + "1)"},
        HeaderCase{"TrailingBytesIgnored", H("2.2|1|A|B|junk"), 1, kReport + "1)"},
        HeaderCase{"NoFourthField", H("2.2|1|A|"), 0,
                   kNot + "the file ends at offset 20, before the fourth field"},
        HeaderCase{"EmptyFourthField", H("2.2|1|A||"), 0,
                   kNot + "the fourth field (offset 20) is empty"},
        HeaderCase{"EmptyThirdField", H("2.2|1||B"), 0,
                   kNot + "the third field (offset 18) is empty"},
        HeaderCase{"ThirdRunsToEnd", H("2.2|1|A"), 0,
                   kNot + "the file ends inside the third field (offset 18) before its NUL, "
                          "so the fourth field is missing"},
        HeaderCase{"LowerCaseMagic", Z("header|\x07\x01\x02\x03\x04" "2.2|1|A|B"), 0,
                   kNot + "does not begin with \"HEADER\" (begins with \"header\")"},
        HeaderCase{"NoNulAtSix", Z("HEADERX\x07\x01\x02\x03\x04" "2.2|1|A|B"), 0,
                   kNot + "the byte after \"HEADER\" (offset 6) is 0x58, not NUL"},
        HeaderCase{"ByteSevenIsFree", Z("HEADER|||||" "|2.2|1|A|B"), 1, kReport + "1)"},
        HeaderCase{"ElevenBytes", Z("HEADER|\x07\x01\x02\x03"), 0,
                   kNot + "the file is 11" + kTooShort},
        HeaderCase{"TwelveBytes", H(""), 0,
                   kNot + "the file ends at offset 12, before the format version"},
        HeaderCase{"Empty", "", 0, kNot + "the file is 0" + kTooShort},
        HeaderCase{"Version220", H("2.20|1|A|B"), 0,
                   kNot + "the format version (offset 12) is \"2.20\" rather than \"2.2\""},
        HeaderCase{"VersionWithSpace", H("2.2 |1|A|B"), 0,
                   kNot + "the format version (offset 12) is \"2.2 \" rather than \"2.2\""},
        HeaderCase{"VersionRunsToEnd", H("2.2"), 0,
                   kNot + "the file ends inside the format version (offset 12) before its NUL, "
                          "so the report number is missing"},
        HeaderCase{"NumberZero", H("2.2|0|A|B"), 0,
                   kNot + "the report number \"0\" (offset 16) is not a positive number"},
        HeaderCase{"NumberNegative", H("2.2|-5|A|B"), 0,
                   kNot + "the report number \"-5\" (offset 16) is not a positive number"},
        HeaderCase{"NumberLetters", H("2.2|abc|A|B"), 0,
                   kNot + "the report number \"abc\" (offset 16) is not a positive number"},
        HeaderCase{"NumberEmpty", H("2.2||A|B"), 0,
                   kNot + "the report number \"\" (offset 16) is not a positive number"},
        HeaderCase{"NumberSignWithoutDigits", H("2.2|+|A|B"), 0,
                   kNot + "the report number \"+\" (offset 16) is not a positive number"},
        HeaderCase{"NumberThenLetters", H("2.2|7abc|A|B"), 1, kReport + "7)"},
        HeaderCase{"NumberAfterBlank", H("2.2| 12|A|B"), 1, kReport + "12)"},
        HeaderCase{"NumberAfterTabAndPlus", H("2.2|\t+3|A|B"), 1, kReport + "3)"},
        HeaderCase{"NumberHuge", H("2.2|99999999999999999999999|A|B"), 1,
                   kReport + "99999999999999999999999)"},
        HeaderCase{"NumberHugeNegative", H("2.2|-99999999999999999999999|A|B"), 0,
                   kNot + "the report number \"-99999999999999999999999\" (offset 16) is not a "
                          "positive number"},
        HeaderCase{"Field3Of1023", H("2.2|1|" + k1023 + "|B"), 1, kReport + "1)"},
        HeaderCase{"Field3Of1024", H("2.2|1|" + k1024 + "|B"), 0,
                   kNot + "the third field (offset 18)" + kTooLong},
        HeaderCase{"Field4Of1023AtEnd", H("2.2|1|A|" + k1023), 1, kReport + "1)"},
        HeaderCase{"Field4Of1024", H("2.2|1|A|" + k1024), 0,
                   kNot + "the fourth field (offset 20)" + kTooLong},
        HeaderCase{"AllFieldsLongest",
                   H("2.2|1" + std::string(1022, ' ') + "|" + k1023 + "|" + k1023 + "|"), 1,
                   kReport + "1)"},
        HeaderCase{"LineBreaksAreOrdinaryBytes", H("2.2|1\r\n|\r\n|\n"), 1, kReport + "1)"},
        HeaderCase{"LineBreakEndsNoField", H("2.2\r\n|1|A|B"), 0,
                   kNot + "the format version (offset 12) is \"2.2\\r\\n\" rather than "
                          "\"2.2\""},
        HeaderCase{"VersionOf1024", H(k1024 + "|1|A|B"), 0,
                   kNot + "the format version (offset 12)" + kTooLong},
        HeaderCase{"LongVersionIsCut", H(std::string(50, '9') + "|1|A|B"), 0,
                   kNot + "the format version (offset 12) is \"" + std::string(40, '9') +
                       "...\" rather than \"2.2\""},
        HeaderCase{"NumberRunsToEnd", H("2.2|5"), 0,
                   kNot + "the file ends inside the report number (offset 16) before its NUL, "
                          "so the third field is missing"},
        HeaderCase{"NumberControlByte", H("2.2|\x01|A|B"), 0,
                   kNot + "the report number \"\\x01\" (offset 16) is not a positive number"},
        HeaderCase{"NoThirdField", H("2.2|1|"), 0,
                   kNot + "the file ends at offset 18, before the third field"},
        HeaderCase{"NumberWithLeadingZeros", H("2.2|+0042x|A|B"), 1, kReport + "42)"}),
    [](const auto& info) { return info.param.name; });
// clang-format on

// The system's wording of each reason is checked per platform, in the
// *_posix.cpp and *_win32.cpp tests.
TEST(IsReportFile, WhatCannotBeReadIsNoReport) {
    // The wording after "cannot be opened: " differs by platform, so only the prefix and a
    // non-empty reason are checked here.
    TempDir dir;
    const std::string kCannot = kNot + "cannot be opened: ";
    // An empty path, a missing file, a missing parent folder, a folder itself, and a name one byte
    // longer than kMaxPathLength.
    for (const std::string& path : {std::string(), dir / "missing.rpt", dir / "missing/x.rpt",
                                    dir.path(), std::string(kMaxPathLength + 1, 'x')}) {
        SCOPED_TRACE(path);
        // Every path that cannot be opened counts as no report, not as an error.
        EXPECT_EQ(IsReportFile(path), 0);
        const std::string explained = Explain(path);
        EXPECT_TRUE(explained.starts_with(kCannot)) << explained;
        EXPECT_GT(explained.size(), kCannot.size()) << explained;
    }
}

TEST(PrintableText, EscapesControlBytesAndCutsLongTexts) {
    // The explicit length 8 keeps the embedded NUL; control bytes come out as \n, \t or lowercase
    // \xNN, and 0x7F counts as a control byte.
    EXPECT_EQ(PrintableText(std::string("a\nb\0c\x7F\x1B\t", 8)), "a\\nb\\x00c\\x7f\\x1b\\t");
    // Bytes of 0x80 and above, such as UTF-8 letters, and double quotes pass through unchanged.
    EXPECT_EQ(PrintableText("Gr\xC3\xBC\xC3\x9F"
                            "e \"x\""),
              "Gr\xC3\xBC\xC3\x9F"
              "e \"x\"");
    // The second argument cuts the text to that many bytes and appends "..."; a text of exactly
    // that length is not cut.
    EXPECT_EQ(PrintableText("abcdef", 3), "abc...");
    EXPECT_EQ(PrintableText("abc", 3), "abc");
}

TEST(IsReportFile, ReportFixtureIsAReport) {
    TempDir dir;
    // A report built by ReportBytes with a 100000-byte second argument still counts as one.
    WriteFile(dir / "r.rpt", ReportBytes("42", std::string(100000, 'b')));
    EXPECT_EQ(IsReportFile(dir / "r.rpt"), 1);
}

}  // namespace
