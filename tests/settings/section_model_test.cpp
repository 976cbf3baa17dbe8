// Read and write semantics shared by every section class, shown on a few
// representative classes through the recording accessor.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <stdexcept>

#include "settings/quorvel_settings.h"
#include "settings_test_support.h"

namespace {

// Section messages continue with "<section> section: " and the exception text.
const char kReadFailure[] = "The following exception occurred while reading the ";
const char kWriteFailure[] = "The following exception occurred while writing the ";

// Non-zero, non-empty values let each test tell held values apart from what Read or Write
// produced.
void FillOptions(CINISectionOptions& o) {
    o.ErrorText = "old";
    o.Modified = 7;
    o.PrintShowAll = 11;
    o.ScanLinkCompression = 12;
    o.Scale = 2.5f;
    o.AutoNumber = "held";
    o.ServicesMenu = "held too";
}

// A null accessor makes Read and Write return 0 at once, touching no field, not even ErrorText or
// Modified.
TEST(SectionModel, NullAccessorChangesNothing) {
    CINISectionOptions options;
    FillOptions(options);
    EXPECT_EQ(options.Read(nullptr), 0);
    EXPECT_EQ(options.Write(nullptr), 0);
    EXPECT_EQ(options.ErrorText, "old");
    EXPECT_EQ(options.Modified, 7);
    EXPECT_EQ(options.PrintShowAll, 11);
    EXPECT_EQ(options.Scale, 2.5f);
    EXPECT_EQ(options.AutoNumber, "held");
}

// Read replaces every key, even absent ones, with the zero or empty default rather than the held
// value. String values pass through with their spaces and quotes intact. One call is made per key
// in key order, not member order, with Scale read through ReadFloat.
TEST(SectionModel, ReadGivesMissingKeysTheZeroDefaultNotTheHeldValue) {
    RecordingIni ini;
    ini.values[{"Options", "PrintShowAll"}] = "1";
    ini.values[{"Options", "AutoNumber"}] = "  'as answered' ";
    CINISectionOptions options;
    FillOptions(options);

    EXPECT_EQ(options.Read(&ini), 1);
    EXPECT_EQ(options.PrintShowAll, 1);
    EXPECT_EQ(options.AutoNumber, "  'as answered' ");
    EXPECT_EQ(options.ScanLinkCompression, 0);
    EXPECT_EQ(options.Scale, 0.0f);
    EXPECT_EQ(options.ServicesMenu, "");
    EXPECT_EQ(options.ErrorText, "old");
    EXPECT_EQ(options.Modified, 7);
    EXPECT_EQ(ini.calls.size(), 35u);
    EXPECT_EQ(ini.calls.front(), "ReadString Options/AutoNumber");
    EXPECT_EQ(ini.calls[21], "ReadFloat Options/Scale");
    EXPECT_EQ(ini.calls.back(), "ReadString Options/ServicesMenu");
}

// The third accessor call throws "boom". The two keys read before it keep their new values, the
// failing key and every later one keep their held values, and Read returns 0 after three calls.
TEST(SectionModel, ReadFailureKeepsWhatWasReadAndTheRestAsHeld) {
    RecordingIni ini;
    ini.values[{"Options", "AutoNumber"}] = "new";
    ini.values[{"Options", "PrintShowAll"}] = "5";
    ini.failOnCall = 3;  // "StrictUpDown"
    CINISectionOptions options;
    FillOptions(options);
    options.StrictUpDown = 9;

    EXPECT_EQ(options.Read(&ini), 0);
    EXPECT_EQ(options.AutoNumber, "new");
    EXPECT_EQ(options.PrintShowAll, 5);
    EXPECT_EQ(options.StrictUpDown, 9);
    EXPECT_EQ(options.ServicesMenu, "held too");
    EXPECT_EQ(options.ErrorText, std::string(kReadFailure) + "Options section: boom");
    EXPECT_EQ(ini.calls.size(), 3u);

    // A later successful read leaves the old message in place.
    ini.failOnCall = 0;
    // A successful read resets StrictUpDown to its default but never clears ErrorText.
    EXPECT_EQ(options.Read(&ini), 1);
    EXPECT_EQ(options.StrictUpDown, 0);
    EXPECT_EQ(options.ErrorText, std::string(kReadFailure) + "Options section: boom");
}

// failWithStd makes the accessor throw std::runtime_error. It is not the caught Exception class,
// so it leaves both Read and Write, and ErrorText stays unset.
TEST(SectionModel, OnlyTheExceptionClassIsCaught) {
    RecordingIni ini;
    ini.failOnCall = 1;
    ini.failWithStd = true;
    CINISectionDirectories directories;
    EXPECT_THROW(directories.Read(&ini), std::runtime_error);
    // Clearing the record lets failOnCall = 1 hit the first call of Write as well.
    ini.calls.clear();
    EXPECT_THROW(directories.Write(&ini), std::runtime_error);
    EXPECT_EQ(directories.ErrorText, "");
}

struct WriteOrderCase {
    const char* name;
    std::vector<std::string> calls;
    int (*write)(TCustomIniFile*);
};

// Writes a freshly constructed section whose values are all zero or empty. It returns 1 only if
// Write returned 1 and cleared Modified, otherwise -1.
template <class C>
int WriteFresh(TCustomIniFile* ini) {
    C section;
    section.Modified = 1;
    const int result = section.Write(ini);
    return result == 1 && section.Modified == 0 ? 1 : -1;
}

// Writing follows key order, not member order, and hands over empty texts and
// zeros like any other value.
TEST(SectionModel, WriteHandsEveryKeyOverInKeyOrder) {
    // Each case lists the exact calls a fresh section makes. Empty strings and zeros are written,
    // not skipped.
    const std::vector<WriteOrderCase> cases = {
        {"Autoupdater",
         {"WriteString Autoupdater/LastCheckDate=", "WriteInteger Autoupdater/FrequencyDays=0"},
         WriteFresh<CINISectionAutoupdater>},
        {"IndexOpts",
         {"WriteInteger IndexOpts/ListFields=0", "WriteInteger IndexOpts/SearchType=0"},
         WriteFresh<CINISectionIndexOpts>},
        {"Installer",
         {"WriteString Installer/Network=", "WriteInteger Installer/WebAppVersionCode=0"},
         WriteFresh<CINISectionInstaller>},
        {"Networking",
         {"WriteInteger Networking/ProxyEnabled=0", "WriteString Networking/ProxyAddress=",
          "WriteString Networking/ProxyDomain=", "WriteString Networking/ProxyUsername=",
          "WriteString Networking/ProxyPassword=", "WriteInteger Networking/AllowModem=0"},
         WriteFresh<CINISectionNetworking>},
        {"PDF-XChange",
         {"WriteString PDF-XChange/Save.ShowSaveDialog=", "WriteInteger PDF-XChange/Save.App.Run=0",
          "WriteInteger PDF-XChange/Email.Type=0",
          "WriteInteger PDF-XChange/Compression.Graphics=0",
          "WriteInteger PDF-XChange/Compression.Color.JPEGQuality=0"},
         WriteFresh<CINISectionPDFXChange>},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingIni ini;
        EXPECT_EQ(c.write(&ini), 1);
        EXPECT_EQ(ini.calls, c.calls);
    }
}

// Write does not consult Modified. Both calls write all seven keys, 7 and then 14 calls in total,
// and a successful write sets any Modified value, 3 here, to 0.
TEST(SectionModel, WriteIgnoresModifiedAndClearsItOnSuccess) {
    RecordingIni ini;
    CINISectionDirectories directories;
    directories.DataDir = "D:/data/";
    EXPECT_EQ(directories.Write(&ini), 1);
    EXPECT_EQ(ini.calls.size(), 7u);
    EXPECT_EQ(ini.calls[2], "WriteString Directories/DataDir=D:/data/");
    directories.Modified = 3;
    EXPECT_EQ(directories.Write(&ini), 1);
    EXPECT_EQ(directories.Modified, 0);
    EXPECT_EQ(ini.calls.size(), 14u);
}

// ProxyDomain is the third call and throws. ProxyEnabled and ProxyAddress are already stored,
// Modified stays 1, and Write returns 0.
TEST(SectionModel, WriteFailureKeepsEarlierKeysAndTheModifiedFlag) {
    RecordingIni ini;
    ini.failOnCall = 3;  // "ProxyDomain"
    CINISectionNetworking networking;
    networking.ProxyEnabled = 1;
    networking.ProxyAddress = "proxy:8080";
    networking.Modified = 1;

    EXPECT_EQ(networking.Write(&ini), 0);
    EXPECT_EQ(networking.Modified, 1);
    EXPECT_EQ(networking.ErrorText, std::string(kWriteFailure) + "Networking section: boom");
    EXPECT_EQ((ini.values.at({"Networking", "ProxyEnabled"})), "1");
    EXPECT_EQ((ini.values.at({"Networking", "ProxyAddress"})), "proxy:8080");
    EXPECT_EQ(ini.values.size(), 2u);
    EXPECT_EQ(ini.calls.size(), 3u);
}

// ReadFloat gives a double that is narrowed to float. Write widens the float back, so LabelScale
// comes back as the double of 0.1f, not as the 0.1 that was read.
TEST(SectionModel, FloatsAreNarrowedOnReadAndWidenedOnWrite) {
    RecordingIni ini;
    ini.floats[{"Location Service", "LabelScale"}] = 0.1;
    ini.floats[{"Options", "Scale"}] = 1.5;
    CINISectionLocationService location;
    CINISectionOptions options;
    ASSERT_EQ(location.Read(&ini), 1);
    ASSERT_EQ(options.Read(&ini), 1);
    EXPECT_EQ(location.LabelScale, 0.1f);
    EXPECT_EQ(options.Scale, 1.5f);

    ASSERT_EQ(location.Write(&ini), 1);
    const double written = ini.floats.at({"Location Service", "LabelScale"});
    EXPECT_EQ(written, static_cast<double>(0.1f));
    EXPECT_NE(written, 0.1);
}

// Round to nearest: FLT_MAX times (1 + 1e-9) lies within half a unit of the last place of FLT_MAX
// and stays FLT_MAX. 1e300 becomes infinity of the same sign, 1e-50 lies below the smallest
// subnormal and becomes 0, and NaN stays NaN.
TEST(SectionModel, NarrowToFloatRoundsLikeIeeeWithoutOverflowingTheCast) {
    const double justAboveMax = static_cast<double>(FLT_MAX) * (1 + 1e-9);
    struct Case {
        double in;
        float out;
    } cases[] = {
        {0.1, 0.1f},        {-2.5, -2.5f},        {3.4028235e38, FLT_MAX}, {justAboveMax, FLT_MAX},
        {1e300, HUGE_VALF}, {-1e300, -HUGE_VALF}, {1e-50, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(NarrowToFloat(c.in), c.out);
    }
    EXPECT_TRUE(std::isnan(NarrowToFloat(NAN)));
}

}  // namespace
