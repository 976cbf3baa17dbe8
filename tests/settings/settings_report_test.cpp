// The settings report: format of sections, error lines and values.
#include "settings/settings_report.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "settings_test_support.h"

namespace {

// The expected texts fix the rules: an integer is written in full even at its minimum, a float in
// a short form ("0.1" for 0.1f) switching to exponent form for large values, and text exactly as
// held, with blanks and '=' signs.
TEST(SettingsReport, FormatsEachKindOfValue) {
    // This is written as a difference because 2147483648 alone does not fit in int.
    int integer = -2147483647 - 1;
    float tenth = 0.1f, big = 1e20f, max = FLT_MAX, half = 20022.5f;
    AnsiString text = " as held; with = signs ";
    EXPECT_EQ(FormatSettingValue(&integer), "-2147483648");
    EXPECT_EQ(FormatSettingValue(&tenth), "0.1");
    EXPECT_EQ(FormatSettingValue(&big), "1e+20");
    EXPECT_EQ(FormatSettingValue(&max), "3.4028235e+38");
    EXPECT_EQ(FormatSettingValue(&half), "20022.5");
    EXPECT_EQ(FormatSettingValue(&text), text);
}

// The file sets three keys in two sections, so every other key of the 33 sections reports its zero
// or empty value. The AutoSave error is set after loading to see how the report shows it.
TEST(SettingsReport, ListsEverySectionWithItsKeysAndErrors) {
    TempDir dir;
    WriteFile(dir / "WIN/Vek.ini",
              "[Directories]\nDataDir=D:/Q/\n[Options]\nScale=0.1\nPrintShowAll=1\n");
    CQuorvelSettings settings(dir / "WIN");
    ASSERT_EQ(settings.ErrorText, "");
    settings.AutoSave->ErrorText = "The following exception occurred while reading the AutoSave";

    const std::string report = RenderSettingsReport(settings);
    // The report opens directly with the first section of the table, with nothing before it.
    EXPECT_EQ(report.substr(0, 34), "[3X5_PHOTO_PAGES]\nSUBJECT_1=\nSUBJE");
    EXPECT_NE(report.find("[AutoSave]\n; error: The following exception occurred while reading "
                          "the AutoSave\nInterval=0\n[Autoupdater]\nLastCheckDate=\n"
                          "FrequencyDays=0\n[CAFE]\n"),
              std::string::npos);
    EXPECT_NE(report.find("[Directories]\nAppDir=\nPrivateDir=\nDataDir=D:/Q/\nImageDir=\n"),
              std::string::npos);
    EXPECT_NE(report.find("\nPrintShowAll=1\n"), std::string::npos);
    EXPECT_NE(report.find("\nScale=0.1\n"), std::string::npos);
    EXPECT_NE(report.find("[Location Service]\nUseCompForSalesCaptions=\n"), std::string::npos);
    const std::string last =
        "[VSS]\nIgnoreSslCertificateError=\nRaduzirerId=0\nUserId=0\nSaveUserPassword=\n"
        "UserPassword=0\n";
    EXPECT_EQ(report.substr(report.size() - last.size()), last);
    // The lines are the 33 headers, one error line and 1219 key lines. A header is counted at each
    // "\n[", and the first header is added because it sits at the start.
    std::size_t headers = 0, lines = 0;
    for (char c : report) lines += c == '\n';
    for (std::size_t at = report.find("\n["); at != std::string::npos;
         at = report.find("\n[", at + 1)) {
        ++headers;
    }
    EXPECT_EQ(headers + 1, 33u);
    EXPECT_EQ(lines, 33u + 1u + 1219u);
}

}  // namespace
