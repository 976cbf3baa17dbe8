#include "ini/ini_file.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <set>

#include "ini/ini_test_support.h"
#include "platform/atomic_file.h"
#include "platform/test_seams.h"

namespace {

using namespace ini_test;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

const AnsiString kAbsent = "<absent>";

// ---- Reading rules, one small file per rule ----

struct ReadCase {
    const char* file;
    const char* section;
    const char* key;
    AnsiString expected;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.file << " [" << c.section << "] " << c.key;
}

// "trim.ini", "Spaced", "key one" gives "trim_Spaced_keyone": the file's stem,
// the section and the key, with letters, digits and underscores kept, ';' and '#' spelt
// out, other characters left out, and an empty part shown as "None".
std::string ReadCaseName(const ::testing::TestParamInfo<ReadCase>& info) {
    const ReadCase& c = info.param;
    const std::string file = c.file;
    std::string name;
    for (const std::string& part :
         {file.substr(0, file.rfind('.')), std::string(c.section), std::string(c.key)}) {
        if (!name.empty()) name += '_';
        if (part.empty()) name += "None";
        for (const char ch : part) {
            if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_') name += ch;
            if (ch == ';') name += "Semicolon";
            if (ch == '#') name += "Hash";
        }
    }
    return name;
}

class IniReadRule : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniReadRule, AnswersAsTheRuleSays) {
    const ReadCase& c = GetParam();
    TIniFile ini(DataFile(c.file).string());
    EXPECT_EQ(ini.ReadString(c.section, c.key, kAbsent), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    DataFiles, IniReadRule,
    ::testing::Values(
        // Names match without regard to ASCII letter case.
        ReadCase{"case_insensitive.ini", "directories", "DATADIR", "C:\\Data\\"},
        ReadCase{"case_insensitive.ini", "mixed case", "somekey", "1"},
        // Blanks and tabs around names and values are trimmed.
        ReadCase{"trim.ini", "Spaced", "key one", "value one"},
        ReadCase{"trim.ini", "spaced", "Tabbed", "x"}, ReadCase{"trim.ini", "Spaced", "empty", ""},
        ReadCase{"trim.ini", "Spaced", "blanks", ""},
        ReadCase{"trim.ini", "Spaced", "missing", kAbsent},
        // Vertical tab, form feed and ^Z count as blanks too, also before a
        // header or a comment; inside quotes they are kept.
        ReadCase{"dos_blanks.ini", "Dos", "Tabbed", "x"},
        ReadCase{"dos_blanks.ini", "Dos", "Name", "1"},
        ReadCase{"dos_blanks.ini", "Dos", "Quoted", "\finner\v"},
        ReadCase{"dos_blanks.ini", "Dos", "\f; hidden", kAbsent},
        ReadCase{"dos_blanks.ini", "Padded", "DataDir", "C:\\Data"},
        // One pair of matching quotes is removed, and only that.
        ReadCase{"quotes.ini", "Q", "double", "quoted value"},
        ReadCase{"quotes.ini", "Q", "single", "single"},
        ReadCase{"quotes.ini", "Q", "padded", "  inner blanks  "},
        ReadCase{"quotes.ini", "Q", "outer", "x"}, ReadCase{"quotes.ini", "Q", "mixed", "\"half'"},
        ReadCase{"quotes.ini", "Q", "lone", "\""},
        ReadCase{"quotes.ini", "Q", "nested", "\"twice\""},
        ReadCase{"quotes.ini", "Q", "empty", ""}, ReadCase{"quotes.ini", "Q", "inside", "a\"b\"c"},
        // Comment lines and lines without "=" are not keys; "#" is no comment.
        ReadCase{"comments.ini", "C", "hidden", kAbsent},
        ReadCase{"comments.ini", "C", "; hidden", kAbsent},
        ReadCase{"comments.ini", "C", "indented", kAbsent},
        ReadCase{"comments.ini", "C", "no equals sign here", kAbsent},
        ReadCase{"comments.ini", "C", "#hash", "3"}, ReadCase{"comments.ini", "C", "", kAbsent},
        ReadCase{"comments.ini", "C", "real", "4"},
        ReadCase{"comments.ini", "C", "url", "http://x/?a=b"},
        // The first of two sections or keys of one name counts.
        ReadCase{"duplicates.ini", "Dup", "key", "first"},
        ReadCase{"duplicates.ini", "DUP", "only", kAbsent},
        ReadCase{"duplicates.ini", "Other", "x", "1"},
        // LF, CRLF, CR and a mix of them.
        ReadCase{"line_ends_lf.ini", "L", "b", "2"}, ReadCase{"line_ends_crlf.ini", "L", "b", "2"},
        ReadCase{"line_ends_cr.ini", "L", "a", "1"}, ReadCase{"line_ends_cr.ini", "L", "b", "2"},
        ReadCase{"line_ends_mixed.ini", "L", "b", "2"},
        ReadCase{"line_ends_mixed.ini", "L", "c", "3"},
        // Byte-order marks: UTF-8 skipped, UTF-16 read as text.
        ReadCase{"utf8_bom.ini", "Bom", "name",
                 "Gr\xC3\xBC\xC3\x9F"
                 "e"},
        ReadCase{"utf16le.ini", "Wide", "name",
                 "Stra\xC3\x9F"
                 "e \xF0\x9F\x98\x80"},
        ReadCase{"utf16le.ini", "wide", "N", "42"},
        ReadCase{"utf16be.ini", "Wide", "name",
                 "Stra\xC3\x9F"
                 "e \xF0\x9F\x98\x80"},
        // Keys before the first section belong to none.
        ReadCase{"before_section.ini", "", "orphan", kAbsent},
        ReadCase{"before_section.ini", "S", "k", "v"},
        // Section headers: name trimmed, up to the last "]"; "[Open" is none.
        ReadCase{"headers.ini", "Padded Name", "k", "1"},
        ReadCase{"headers.ini", "Trailing", "k", "2"}, ReadCase{"headers.ini", "a]b", "k", "4"},
        // A line with a NUL byte is skipped; the rest of the file is read.
        ReadCase{"nul_bytes.ini", "N", "before", "1"}, ReadCase{"nul_bytes.ini", "N", "after", "3"},
        ReadCase{"nul_bytes.ini", "N", "bro", kAbsent},
        ReadCase{"no_final_eol.ini", "E", "last", "value"}),
    ReadCaseName);

TEST(IniSectionExists, TrueForAHeaderEvenWithoutKeys) {
    TIniFile empty(DataFile("empty_section.ini").string());
    EXPECT_TRUE(empty.SectionExists("Empty"));
    EXPECT_TRUE(empty.SectionExists("FULL"));
    EXPECT_FALSE(empty.SectionExists("Missing"));
    EXPECT_EQ(empty.ReadString("Empty", "k", kAbsent), kAbsent);

    TIniFile headers(DataFile("headers.ini").string());
    EXPECT_TRUE(headers.SectionExists("padded name"));
    EXPECT_FALSE(headers.SectionExists("Open"));
    EXPECT_FALSE(headers.SectionExists("[Open"));
}

// Names of every length, made of the characters around the ASCII letter
// ranges and bytes above 0x7F: each must be found with its ASCII letters'
// case flipped, and bytes above 0x7F must not be folded.
TEST(IniNames, MatchInAnyAsciiCaseAndNothingElse) {
    static const char alphabet[] = "@AZ[`az{mM09_ \xC1\xDA\xE1\xFA";
    std::mt19937 random(7);
    std::set<std::string> seen;
    std::vector<std::string> names;
    // Behind a UTF-8 byte-order mark the bytes are the text on every system
    // (without one, Windows reads them in its ANSI code page).
    std::string file = "\xEF\xBB\xBF[Section]\r\n";
    while (names.size() < 1500) {
        std::string name(1 + random() % 40, 'x');
        for (char& c : name) c = alphabet[random() % (sizeof alphabet - 1)];
        name.front() = name.back() = 'k';
        std::string folded = name;
        for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!seen.insert(folded).second) continue;
        file += name + "=" + IntToStr(static_cast<std::int64_t>(names.size())) + "\r\n";
        names.push_back(name);
    }
    TempDir dir;
    WriteFile(dir.Path() / "names.ini", file);
    TIniFile ini((dir.Path() / "names.ini").string());
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string flipped = names[i];
        for (char& c : flipped) {
            if (std::isalpha(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80)
                c = static_cast<char>(c ^ 0x20);
        }
        EXPECT_EQ(ini.ReadInteger("SECTION", flipped, -1), static_cast<int>(i)) << names[i];
        std::string high = names[i];
        for (char& c : high) {
            if (static_cast<unsigned char>(c) >= 0x80) c = static_cast<char>(c ^ 0x20);
        }
        if (high != names[i]) {
            EXPECT_NE(ini.ReadInteger("section", high, -1), static_cast<int>(i)) << names[i];
        }
    }
}

TEST(IniNumbers, ReadsTheNumberRulesAndFallsBackToTheDefault) {
    TIniFile ini(DataFile("numbers.ini").string());
    EXPECT_EQ(ini.ReadInteger("N", "dec", 7), -42);
    EXPECT_EQ(ini.ReadInteger("N", "hex", 7), 31);
    EXPECT_EQ(ini.ReadInteger("N", "quoted", 7), 12);
    EXPECT_EQ(ini.ReadInteger("N", "bad", 7), 7);
    EXPECT_EQ(ini.ReadInteger("N", "big", 7), 7);
    EXPECT_EQ(ini.ReadInteger("N", "missing", 7), 7);
    EXPECT_EQ(ini.ReadInteger("Missing", "dec", 7), 7);
    EXPECT_EQ(ini.ReadFloat("N", "comma", 9.0), 1.5);
    EXPECT_EQ(ini.ReadFloat("N", "exp", 9.0), -2500.0);
    EXPECT_EQ(ini.ReadFloat("N", "dec", 9.0), -42.0);
    EXPECT_EQ(ini.ReadFloat("N", "word", 9.0), 9.0);
    EXPECT_EQ(ini.ReadFloat("N", "missing", 9.0), 9.0);
}

// ---- Writing ----

// Every write shape on a fixture full of things that must survive: the
// result is compared byte for byte with the expected file.
TEST(IniWrite, ChangesOnlyWhatItMustInARichFile) {
    TempDir dir;
    const auto path = CopyDataFile(dir, "rich.ini");
    {
        TIniFile ini(path.string());
        ini.WriteString("DIRECTORIES", "datadir", "D:\\New\\");  // layout of the line kept
        ini.WriteString("Directories", "Quoted", "new");         // keeps its quotes
        ini.WriteString("Directories", "DUP", "changed");        // the first of two keys
        ini.WriteString("Directories", "Added", "  padded  ");   // after the last key line
        ini.WriteInteger("empty", "First", 1);                   // under a bare header
        ini.WriteFloat("Options", "Zoom", 0.25);
        ini.WriteInteger("New Section", "Count", -7);  // new section; last line gets its end
        ini.WriteString("New Section", "Text", "'quoted'");
        EXPECT_EQ(ini.ReadString("Directories", "Added", ""), "  padded  ");
        ini.UpdateFile();
    }
    EXPECT_EQ(ReadFile(path), ReadFile(DataFile("rich_expected.ini")));

    TIniFile again(path.string());
    EXPECT_EQ(again.ReadString("Directories", "DataDir", ""), "D:\\New\\");
    EXPECT_EQ(again.ReadString("Directories", "Added", ""), "  padded  ");
    EXPECT_EQ(again.ReadString("New Section", "Text", ""), "'quoted'");
    EXPECT_EQ(again.ReadInteger("Empty", "First", 0), 1);
    EXPECT_EQ(again.ReadString("Unknown Section", "indented", ""), "tabs");
}

// Each value must read back exactly, whichever way it reached the file.
TEST(IniWrite, EveryValueReadsBackInEveryWriteShape) {
    const AnsiString values[] = {"",
                                 "plain",
                                 " lead",
                                 "trail ",
                                 "\t tabs \t",
                                 "\x1A",
                                 "\fform feed",
                                 "vertical tab\v",
                                 "\"q\"",
                                 "'q'",
                                 "\"half",
                                 "a=b=c",
                                 "; not a comment",
                                 "[x]",
                                 "\"",
                                 "''",
                                 "Gr\xC3\xB6\xC3\x9F"
                                 "e",
                                 "C:\\Data\\"};
    struct Shape {
        const char* name;
        const char* section;
        const char* key;
    };
    const Shape shapes[] = {{"replace plain", "S", "plain"},
                            {"replace quoted", "S", "quoted"},
                            {"replace empty", "S", "empty"},
                            {"new key", "S", "fresh"},
                            {"new section", "T", "fresh"}};
    for (const Shape& shape : shapes) {
        for (const AnsiString& value : values) {
            SCOPED_TRACE(std::string(shape.name) + ": [" + value + "]");
            TempDir dir;
            const auto path = dir.Path() / "w.ini";
            WriteFile(path, "[S]\r\nplain = old \r\nquoted='old'\r\nempty=\r\n");
            {
                TIniFile ini(path.string());
                ini.WriteString(shape.section, shape.key, value);
                ini.UpdateFile();
            }
            TIniFile again(path.string());
            EXPECT_EQ(again.ReadString(shape.section, shape.key, kAbsent), value);
            EXPECT_EQ(again.ReadString("S", "plain", kAbsent),
                      std::string(shape.key) == "plain" ? value : "old");
        }
    }
}

// A value between DOS-era blanks is replaced between them; the ^Z that ends
// the file stays, and a value that ends in one is quoted to read back.
TEST(IniWrite, KeepsTheDosBlanksAroundAValue) {
    TempDir dir;
    const auto path = CopyDataFile(dir, "dos_blanks.ini");
    {
        TIniFile ini(path.string());
        ini.WriteString("Padded", "DataDir", "D:\\New");
        ini.WriteString("Dos", "Tabbed", "y\x1A");
        ini.UpdateFile();
    }
    EXPECT_EQ(ReadFile(path),
              "\f[Dos]\r\n"
              "\vTabbed\f=\f\"y\x1A\"\v\r\n"
              "\x1AName\x1A = 1\r\n"
              "Quoted=\f\"\finner\v\"\x1A\r\n"
              "\f; hidden=1\r\n"
              "[\f Padded \x1A]\r\n"
              "DataDir=D:\\New\x1A");
    TIniFile again(path.string());
    EXPECT_EQ(again.ReadString("Padded", "DataDir", ""), "D:\\New");
    EXPECT_EQ(again.ReadString("Dos", "Tabbed", ""), "y\x1A");
}

// New lines take the file's own line end; a last line without one gets it.
TEST(IniWrite, NewLinesUseTheFilesLineEnd) {
    struct Case {
        const char* file;
        const char* expected;
    };
    const Case cases[] = {
        {"line_ends_lf.ini", "[L]\na=1\nb=2\nc=3\n[M]\nd=4\n"},
        {"line_ends_cr.ini", "[L]\ra=1\rb=2\rc=3\r[M]\rd=4\r"},
        {"line_ends_mixed.ini", "[L]\r\na=1\nb=2\rc=3\r\n[M]\r\nd=4\r\n"},
        {"no_final_eol.ini", "[E]\r\nlast=value\r\n[L]\r\nc=3\r\n[M]\r\nd=4\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        const auto path = CopyDataFile(dir, c.file);
        {
            TIniFile ini(path.string());
            ini.WriteInteger("L", "c", 3);
            ini.WriteInteger("M", "d", 4);
            ini.UpdateFile();
        }
        EXPECT_EQ(ReadFile(path), c.expected);
    }
}

// A file whose own line end is a lone CR: a new key written as "k=v\r" right
// before an empty LF line would read back as "k=v\r\n" and lose that line.
TEST(IniWrite, NewLineBeforeABlankLineNeverSwallowsIt) {
    TempDir dir;
    const auto path = dir.Path() / "mixed.ini";
    WriteFile(path, "[Colors]\rl=\n\n[Next]\r");
    {
        TIniFile ini(path.string());
        ini.WriteString("Colors", "k", "v");
        ini.UpdateFile();
    }
    EXPECT_EQ(ReadFile(path), "[Colors]\rl=\nk=v\n\n[Next]\r");
}

TEST(IniWrite, ValueOrNameThatWouldBreakTheFileIsRefused) {
    TempDir dir;
    const auto path = CopyDataFile(dir, "trim.ini");
    const std::string before = ReadFile(path);
    TIniFile ini(path.string());
    const AnsiString badValues[] = {"a\rb", "a\nb", AnsiString("a\0b", 3)};
    for (const AnsiString& value : badValues) {
        EXPECT_THROW(ini.WriteString("Spaced", "key one", value), Exception);
    }
    const std::pair<AnsiString, AnsiString> badNames[] = {{"", "k"},
                                                          {" S", "k"},
                                                          {"S]", "k"},
                                                          {"S\n", "k"},
                                                          {"S", ""},
                                                          {"S", "a=b"},
                                                          {"S", ";k"},
                                                          {"S", "[k"},
                                                          {"S", "k "},
                                                          {"\fS", "k"},
                                                          {"S", "k\x1A"},
                                                          {"S", "k\r"},
                                                          {"S", AnsiString("k\0", 2)}};
    for (const auto& [section, key] : badNames) {
        EXPECT_THROW(ini.WriteString(section, key, "v"), Exception) << section << "/" << key;
    }
    try {
        ini.WriteString("Spaced", "key one", "two\nlines");
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message.find(path.string()), std::string::npos) << e.Message;
        EXPECT_NE(e.Message.find("line break"), std::string::npos) << e.Message;
    }
    EXPECT_THROW(ini.WriteFloat("Spaced", "f", std::numeric_limits<double>::quiet_NaN()),
                 Exception);
    EXPECT_THROW(ini.WriteFloat("Spaced", "f", std::numeric_limits<double>::infinity()), Exception);
    EXPECT_EQ(ini.ReadString("Spaced", "key one", ""), "value one");
    ini.UpdateFile();
    EXPECT_EQ(ReadFile(path), before);
}

TEST(IniWrite, FloatsReadBackExactlyAndAlwaysWithAPoint) {
    const double values[] = {0.1, -2.5, 1.0 / 3.0, 1e300, 5e-324, -0.0, 123456.789, 3.0F};
    TempDir dir;
    const auto path = dir.Path() / "f.ini";
    {
        TIniFile ini(path.string());
        for (std::size_t i = 0; i < std::size(values); ++i) {
            ini.WriteFloat("F", "v" + IntToStr(static_cast<std::int64_t>(i)), values[i]);
        }
        ini.UpdateFile();
    }
    EXPECT_EQ(ReadFile(path).find(','), std::string::npos);
    TIniFile again(path.string());
    for (std::size_t i = 0; i < std::size(values); ++i) {
        const double back = again.ReadFloat("F", "v" + IntToStr(static_cast<std::int64_t>(i)), 7);
        EXPECT_EQ(std::memcmp(&back, &values[i], sizeof back), 0) << values[i];
    }
    EXPECT_EQ(again.ReadString("F", "v0", ""), "0.1");
    EXPECT_EQ(again.ReadString("F", "v1", ""), "-2.5");
}

// ---- UTF-16 ----

TEST(IniUtf16, WritesBackInTheFilesOwnEncoding) {
    for (const char* order : {"le", "be"}) {
        SCOPED_TRACE(order);
        TempDir dir;
        const auto path = CopyDataFile(dir, std::string("utf16") + order + ".ini");
        {
            TIniFile ini(path.string());
            ini.WriteString("wide", "NAME",
                            "Gr\xC3\xB6\xC3\x9F"
                            "e \xE2\x9C\x93");
            ini.WriteInteger("Wide", "New", 7);
            EXPECT_THROW(ini.WriteString("Wide", "bad", "\xFF\xFE"), Exception);
            // The halves of one surrogate pair, each in its three-byte form.
            EXPECT_THROW(ini.WriteString("Wide", "bad", "\xED\xA0\xBD\xED\xB8\x80"), Exception);
            ini.UpdateFile();
        }
        EXPECT_EQ(ReadFile(path),
                  ReadFile(DataFile(std::string("utf16") + order + "_written.ini")));
    }
}

// An unpaired surrogate and an odd last byte carry no text, yet they must
// come back as they were.
TEST(IniUtf16, KeepsBytesThatAreNotText) {
    const auto units = [](std::u16string_view text) {
        std::string bytes = "\xFF\xFE";
        for (char16_t u : text) {
            bytes += static_cast<char>(u & 0xFF);
            bytes += static_cast<char>(u >> 8);
        }
        return bytes;
    };
    const std::u16string before = u"[W]\r\n\xD800lone\r\nk=1\r\n";
    std::u16string after = before;
    after[after.size() - 3] = u'2';

    TempDir dir;
    const auto path = dir.Path() / "w.ini";
    WriteFile(path, units(before) + "\x7F");
    {
        TIniFile ini(path.string());
        EXPECT_EQ(ini.ReadString("W", "k", ""), "1");
        ini.WriteInteger("W", "k", 2);
        ini.UpdateFile();
    }
    EXPECT_EQ(ReadFile(path), units(after) + "\x7F");
}

// ---- UpdateFile ----

TEST(IniUpdateFile, WritesNothingWithoutAChange) {
    TempDir dir;
    const auto path = CopyDataFile(dir, "rich.ini");
    const FileStamp before = StatFile(path.string());
    {
        TIniFile ini(path.string());
        ini.UpdateFile();
        ini.WriteString("Directories", "Quoted", "keep my quotes");  // same value
        ini.WriteFloat("Options", "Zoom", 1.5);
        ini.UpdateFile();
    }
    EXPECT_EQ(StatFile(path.string()), before);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"rich.ini"});
}

TEST(IniUpdateFile, MissingFileReadsAsEmptyAndIsCreatedByAWrite) {
    TempDir dir;
    const auto path = dir.Path() / "new.ini";
    TIniFile ini(path.string());
    EXPECT_FALSE(ini.SectionExists("Directories"));
    EXPECT_EQ(ini.ReadInteger("Directories", "x", 5), 5);
    ini.UpdateFile();
    EXPECT_FALSE(fs::exists(path));

    ini.WriteString("Directories", "DataDir", "C:\\Data\\");
    ini.UpdateFile();
    EXPECT_EQ(ReadFile(path), "[Directories]\r\nDataDir=C:\\Data\\\r\n");
}

TEST(IniUpdateFile, AppliesPendingWritesToAFileChangedOnDisk) {
    const char* const original = "[A]\r\nmine=old\r\ntheirs=old\r\n";
    const char* const changed =
        "; saved by the product\r\n[A]\r\nmine=old\r\ntheirs=new\r\n"
        "[B]\r\nx=1\r\n";
    // The other program may save in place or by renaming a new file over.
    for (bool inPlace : {true, false}) {
        SCOPED_TRACE(inPlace ? "in place" : "renamed over");
        TempDir dir;
        const auto path = dir.Path() / "c.ini";
        WriteFile(path, original);
        TIniFile ini(path.string());
        ini.WriteString("A", "mine", "ours");
        ini.WriteString("B", "y", "2");
        if (inPlace) {
            WriteFile(path, changed);
        } else {
            WriteFile(dir.Path() / "other.tmp", changed);
            fs::rename(dir.Path() / "other.tmp", path);
        }
        ini.UpdateFile();
        EXPECT_EQ(
            ReadFile(path),
            "; saved by the product\r\n[A]\r\nmine=ours\r\ntheirs=new\r\n[B]\r\nx=1\r\ny=2\r\n");
        EXPECT_EQ(ini.ReadString("A", "theirs", ""), "new");

        // Later writes go on from the merged content.
        ini.WriteString("A", "theirs", "mine now");
        ini.UpdateFile();
        TIniFile again(path.string());
        EXPECT_EQ(again.ReadString("A", "theirs", ""), "mine now");
        EXPECT_EQ(again.ReadString("B", "x", ""), "1");
    }
}

TEST(IniUpdateFile, FailureOfTheStepBeforeTheRenameLeavesTheOriginal) {
    TempDir dir;
    const auto path = CopyDataFile(dir, "rich.ini");
    const std::string before = ReadFile(path);
    TIniFile ini(path.string());
    ini.WriteString("Directories", "DataDir", "D:\\New\\");
    SetReplaceFaultHookForTesting([](const AnsiString&) { throw Exception("injected"); });
    EXPECT_THROW(ini.UpdateFile(), Exception);
    SetReplaceFaultHookForTesting(nullptr);
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"rich.ini"});
}

// ---- Bad input ----

TEST(IniBadInput, FileOverTheLimitIsRefusedWithAMessageSayingSo) {
    TempDir dir;
    const auto big = dir.Path() / "big.ini";
    { std::ofstream(big) << "[S]\r\n"; }
    fs::resize_file(big, TIniFile::kDefaultSizeLimit + 1);
    try {
        TIniFile ini(big.string());
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message.find(big.string()), std::string::npos) << e.Message;
        EXPECT_NE(e.Message.find("larger than 16 MiB"), std::string::npos) << e.Message;
    }
    fs::resize_file(big, TIniFile::kDefaultSizeLimit);
    EXPECT_TRUE(TIniFile(big.string()).SectionExists("S"));
}

TEST(IniBadInput, SaveThatWouldPassTheLimitIsRefused) {
    TempDir dir;
    const auto path = dir.Path() / "s.ini";
    WriteFile(path, "[S]\r\nk=v\r\n");
    TIniFile ini(path.string(), 16);
    ini.WriteString("S", "long", std::string(32, 'x'));
    EXPECT_THROW(ini.UpdateFile(), Exception);
    EXPECT_EQ(ReadFile(path), "[S]\r\nk=v\r\n");
}

TEST(IniBadInput, UnreadableFileThrowsNamingIt) {
    EXPECT_THROW(TIniFile(""), Exception);
    TempDir dir;
    try {
        TIniFile ini(dir.Path().string());
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message.find(dir.Path().string()), std::string::npos) << e.Message;
    }
}

TEST(IniBadInput, VeryLongLinesAreReadWhole) {
    TempDir dir;
    const auto path = dir.Path() / "long.ini";
    const std::string value(2 * 1024 * 1024, 'v');
    WriteFile(path, "[S]\r\n" + std::string(1024 * 1024, '#') + "\r\nk=" + value);
    TIniFile ini(path.string());
    EXPECT_EQ(ini.ReadString("S", "k", ""), value);
}

// What a text becomes when a new section with one key is added to it: a
// line end where the last line had none, then the section, all ending in the
// text's own line end (its first one, else CRLF).
template <class Text>
Text WithSectionAppended(const Text& text, const Text& header, const Text& keyLine) {
    using C = typename Text::value_type;
    const C cr = C('\r'), lf = C('\n');
    Text eol{cr, lf};
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == lf) {
            eol = Text{lf};
            break;
        }
        if (text[i] == cr) {
            if (i + 1 == text.size() || text[i + 1] != lf) eol = Text{cr};
            break;
        }
    }
    Text out = text;
    if (!out.empty() && out.back() != cr && out.back() != lf) out += eol;
    return out + header + eol + keyLine + eol;
}

// Random bytes never crash or hang the accessor, and a write to a new
// section leaves every one of them in place.
TEST(IniBadInput, RandomBytesSurviveAWrite) {
    static const char alphabet[] = "[]=;\"' \t\r\nab\x00\xff\xfe\xef\xbb\xbf";
    std::mt19937 random(20261212);
    TempDir dir;
    const auto path = dir.Path() / "r.ini";
    for (int round = 0; round < 120; ++round) {
        std::string bytes(random() % 600, '\0');
        for (char& c : bytes) c = alphabet[random() % (sizeof alphabet - 1)];
        if (bytes.starts_with("\xff\xfe") || bytes.starts_with("\xfe\xff")) bytes.insert(0, "a");
        WriteFile(path, bytes);
        TIniFile ini(path.string());
        ini.ReadString("a", "b", "");
        ini.ReadInteger("", "a", 0);
        ini.WriteString("Zz", "key", " v ");
        ini.UpdateFile();
        ASSERT_EQ(ReadFile(path), WithSectionAppended<std::string>(bytes, "[Zz]", "key=\" v \""))
            << "round " << round;
        ASSERT_EQ(TIniFile(path.string()).ReadString("zz", "KEY", ""), " v ");
    }
}

// The same for UTF-16 files full of unpaired surrogates, NUL characters and
// odd lengths: every unit and the odd last byte come back unchanged.
TEST(IniBadInput, RandomUtf16SurvivesAWrite) {
    static const char16_t alphabet[] = {u'[',   u']',   u'=',   u';',   u'"',   u' ',
                                        u'\r',  u'\n',  u'a',   0xD800, 0xDBFF, 0xDC00,
                                        0xDFFF, 0x00E9, 0xFFFE, 0x0000, 0xFEFF};
    const auto encode = [](const std::u16string& units, bool bigEndian) {
        std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t u : units) {
            const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
            bytes += bigEndian ? hi : lo;
            bytes += bigEndian ? lo : hi;
        }
        return bytes;
    };
    std::mt19937 random(1612);
    TempDir dir;
    const auto path = dir.Path() / "u.ini";
    for (int round = 0; round < 60; ++round) {
        const bool bigEndian = round % 2 == 1;
        std::u16string units(random() % 300, u'a');
        for (char16_t& u : units) u = alphabet[random() % std::size(alphabet)];
        const std::string odd = random() % 4 == 0 ? "\x42" : "";
        WriteFile(path, encode(units, bigEndian) + odd);
        {
            TIniFile ini(path.string());
            ini.WriteString("Zz", "key", " v ");
            ini.UpdateFile();
        }
        const std::u16string expected =
            WithSectionAppended<std::u16string>(units, u"[Zz]", u"key=\" v \"");
        ASSERT_EQ(ReadFile(path), encode(expected, bigEndian) + odd) << "round " << round;
        ASSERT_EQ(TIniFile(path.string()).ReadString("zz", "KEY", ""), " v ");
    }
}

}  // namespace
