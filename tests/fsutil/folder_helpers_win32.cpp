// The folder helpers and the search on Windows paths: drive letters and
// network shares as roots, '/' as a separator (also where an output folder is
// reached from the source folder), the path limit counted in UTF-16 units,
// and names outside the ANSI code page or reserved for devices.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>

#include "fsutil/find_files.h"
#include "fsutil/folder_helpers.h"
#include "fsutil/folder_reach.h"
#include "support/temp_dir.h"
#include "support/win32_files.h"

namespace {

using test_support::win32::Exists;
using test_support::win32::IsFolder;
using test_support::win32::ReadFile;
using test_support::win32::TempDir;
using test_support::win32::Typed;
using test_support::win32::WriteFile;

// One row of the table: `relative` begins with a separator so it can be appended straight to the
// temporary folder's path, and `expected` is what CreateFolderPath must return, 1 for a folder
// made or already there and 0 for a refusal.
struct CreateCase {
    const char* name;
    std::string relative;  // appended to the temporary folder's path
    int expected;
};

class Win32CreateFolderPath : public ::testing::TestWithParam<CreateCase> {};

// `path` with '\' as its only separator and no runs of them, as the test's
// own calls need it.
std::string Plain(const std::string& path) {
    // Turns each '/' into '\' and drops a separator when the last kept character is already one,
    // so "\a\\b//c" becomes "\a\b\c".
    std::string plain;
    for (char c : path) {
        if (c == '/') c = '\\';
        if (c == '\\' && !plain.empty() && plain.back() == '\\') continue;
        plain += c;
    }
    return plain;
}

TEST_P(Win32CreateFolderPath, TakesDriveLetterPathsWithEitherSeparator) {
    const CreateCase& c = GetParam();
    TempDir dir;
    // The file lets the FileInTheWay cases meet a file where a folder is wanted, and the read at
    // the end proves that a refused creation left its content "f" untouched.
    WriteFile(dir / "file", "f");
    // Made beforehand so that the Existing case asks for a folder that is already present, which
    // must still count as 1.
    test_support::win32::MakeFolders(dir / "existing");
    const std::string path = dir.path() + c.relative;
    EXPECT_EQ(CreateFolderPath(path), c.expected) << path;
    // A refused path must not have become a folder either; for "\file" the name stays a plain
    // file, so IsFolder is false.
    EXPECT_EQ(IsFolder(Plain(path)), c.expected == 1) << path;
    EXPECT_EQ(ReadFile(dir / "file"), "f");
}

// The lambda turns each row's name into the test's name; ReservedName expects device names such as
// "aux" and "con.rpt" to be made as ordinary folders.
INSTANTIATE_TEST_SUITE_P(Paths, Win32CreateFolderPath,
                         ::testing::Values(CreateCase{"Existing", "\\existing", 1},
                                           CreateCase{"Nested", "\\a\\b\\c", 1},
                                           CreateCase{"NestedWithSeparator", "\\a\\b\\c\\", 1},
                                           CreateCase{"ForwardSlashes", "/a/b/c/", 1},
                                           CreateCase{"MixedSeparators", "\\a/b\\c", 1},
                                           CreateCase{"RunsOfSeparators", "\\a\\\\b//c", 1},
                                           CreateCase{"NonAscii",
                                                      "\\Donn\xC3\xA9"
                                                      "es\\\xE5\xA0\xB1\xE5\x91\x8A",
                                                      1},
                                           CreateCase{"ReservedName", "\\aux\\con.rpt", 1},
                                           CreateCase{"FileInTheWay", "\\file", 0},
                                           CreateCase{"FileInTheWayAbove", "\\file\\sub", 0}),
                         [](const auto& info) { return info.param.name; });

// A drive letter that names no drive here, or empty.
std::string MissingDrive() {
    // Bit 0 of the mask stands for drive A, so drive Q is bit 16.
    const DWORD drives = GetLogicalDrives();
    // Takes the first letter from Q to Y whose bit is clear; with only C and Z present this gives
    // "Q:".
    for (char letter = 'Q'; letter <= 'Y'; ++letter) {
        if ((drives & (1u << (letter - 'A'))) == 0) return std::string(1, letter) + ":";
    }
    // Every letter from Q to Y is taken, and the caller then skips its check.
    return {};
}

TEST(Win32CreateFolderPath, RefusesPathsThatDependOnACurrentFolder) {
    // The process id keeps the name apart from anything an earlier run may have left.
    const std::string name = "rptscan-relative-" + std::to_string(GetCurrentProcessId());
    EXPECT_EQ(CreateFolderPath(name + "\\sub"), 0);
    // A relative path must be refused before anything is made below the current folder.
    EXPECT_FALSE(Exists(name));
    // Rooted on the current drive, and relative to drive C's current folder.
    EXPECT_EQ(CreateFolderPath("\\" + name + "\\sub"), 0);
    EXPECT_EQ(CreateFolderPath("C:" + name), 0);
    EXPECT_EQ(CreateFolderPath(""), 0);
    // A share needs a server and a share name.
    EXPECT_EQ(CreateFolderPath("\\\\" + name), 0);
    EXPECT_EQ(CreateFolderPath("\\\\" + name + "\\"), 0);
    const std::string missing = MissingDrive();
    if (!missing.empty()) {
        // A path on a drive that does not exist must be refused.
        EXPECT_EQ(CreateFolderPath(missing + "\\" + name), 0);
    }
}

// Wine serves \\server\share from the prefix's dosdevices\unc\server\share.
TEST(Win32CreateFolderPath, TakesNetworkSharePaths) {
    // Without an absolute Unix prefix there is nothing to serve the share, so the test skips.
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix == nullptr || prefix[0] != '/') GTEST_SKIP() << "no Wine prefix to serve a share";
    // The prefix is reached through drive Z:, read here as the Unix root, and its '/' separators
    // are then turned into '\'.
    std::string unc = std::string("Z:") + prefix + "/dosdevices/unc";
    for (char& c : unc) {
        if (c == '/') c = '\\';
    }
    const std::string server = "rptscan-test-" + std::to_string(GetCurrentProcessId());
    test_support::win32::MakeFolders(unc + "\\" + server + "\\share");
    // The destructor removes the server folder on every exit from the test, including a skip or a
    // failed assertion.
    struct Cleanup {
        std::string path;
        ~Cleanup() { test_support::win32::RemoveTree(path); }
    } cleanup{unc + "\\" + server};

    // The trailing separator is accepted, and the missing Data level is made on the way.
    EXPECT_EQ(CreateFolderPath("\\\\" + server + "\\share\\Data\\Non-reports\\"), 1);
    EXPECT_TRUE(IsFolder(unc + "\\" + server + "\\share\\Data\\Non-reports"));
    EXPECT_EQ(FolderIsPresent("\\\\" + server + "\\share\\Data"), 1);
    EXPECT_EQ(CreateFolderPath("//" + server + "/share/other"), 1);
    EXPECT_TRUE(IsFolder(unc + "\\" + server + "\\share\\other"));
    // The share root itself is already a folder, so the answer is 1.
    EXPECT_EQ(CreateFolderPath("\\\\" + server + "\\share"), 1);
    // An unknown share or an unknown server gives 0.
    EXPECT_EQ(CreateFolderPath("\\\\" + server + "\\noshare\\x"), 0);
    EXPECT_EQ(CreateFolderPath("\\\\" + server + "-none\\share\\x"), 0);
}

TEST(Win32CreateFolderPathStepwise, ADriveLetterIsTheFirstFolderToEnter) {
    TempDir dir;
    EXPECT_EQ(CreateFolderPathStepwise(dir / "s\\t"), 1);
    EXPECT_TRUE(IsFolder(dir / "s\\t"));
}

TEST(Win32FolderHelpers, ThePathLimitCountsUtf16Units) {
    TempDir dir;
    // The assertion that follows makes sure this text is longer than 259 bytes, so a limit counted
    // in bytes would refuse a path that fits in units; 259 units plus the terminator fill the 260
    // of MAX_PATH.
    const std::string longest = test_support::win32::PathOfUnits(dir.path(), 259);
    ASSERT_GT(longest.size(), 259u);
    EXPECT_EQ(CreateFolderPath(longest), 1);
    EXPECT_TRUE(IsFolder(longest));
    EXPECT_EQ(FolderIsPresent(longest), 1);

    const std::string tooLong = test_support::win32::PathOfUnits(dir.path(), 260);
    // One unit more is refused, and nothing is made.
    EXPECT_EQ(CreateFolderPath(tooLong), 0);
    EXPECT_FALSE(Exists(tooLong));
    // The helper makes the folder anyway, so the two zeros that follow come from the length alone
    // and not from the folder being absent.
    test_support::win32::MakeFolders(tooLong);
    EXPECT_EQ(FolderIsPresent(tooLong), 0);
    EXPECT_EQ(FileIsPresent(tooLong, 0), 0);
}

TEST(Win32FolderHelpers, PresenceOfFilesAndFolders) {
    TempDir dir;
    // "aux" names a device, yet with an extension it must be seen as an ordinary file.
    WriteFile(dir / "aux.rpt", "a file, not the device");
    EXPECT_EQ(FileIsPresent(dir / "aux.rpt", 0), 1);
    EXPECT_EQ(FileIsPresent(dir.path(), 0), 0);
    EXPECT_EQ(FolderIsPresent(dir / "aux.rpt"), 0);
    // A trailing '/' still counts as the folder.
    EXPECT_EQ(FolderIsPresent(dir.path() + "/"), 1);
    EXPECT_EQ(FolderIsPresent(dir / "missing"), 0);
    // With 1 as the second argument a missing file is created and reported present.
    EXPECT_EQ(FileIsPresent(dir / "made.ini", 1), 1);
    EXPECT_TRUE(Exists(dir / "made.ini"));
}

TEST(Win32FindFiles, ListsEveryNameWithBackslashesBelowTheFolderText) {
    TempDir dir;
    WriteFile(dir /
                  "Data\\Donn\xC3\xA9"
                  "es\\r\xC3\xA9sum\xC3\xA9.rpt",
              "1");
    WriteFile(dir / "Data\\aux.rpt", "2");
    WriteFile(dir / "Data\\sub\\\xF0\x9F\x98\x80.RPT", "3");
    WriteFile(dir / "Data\\.hidden\\x.rpt", "4");
    WriteFile(dir / "Data\\readme.txt", "5");
    // The same folder typed three ways: with no separator at the end, with a trailing '\', and
    // with '/' throughout.
    for (const std::string& folder : {dir / "Data", dir / "Data\\", dir.path() + "/Data/"}) {
        SCOPED_TRACE(folder);
        TStringList list;
        EXPECT_EQ(FindFiles(&list, folder, "*.rpt", 1, 0), 1);
        std::vector<std::string> found;
        for (int i = 0; i < list.Count(); ++i) found.push_back(list[i]);
        // Sorted because only the set of names is checked, not their order.
        std::sort(found.begin(), found.end());
        const bool separatorAtEnd = folder.back() == '\\' || folder.back() == '/';
        // Each found name keeps the folder text as typed and gets a '\' only where that text ends
        // without a separator; the levels below use '\'. The .hidden folder and readme.txt are
        // left out, and the ".RPT" file is matched.
        const std::string base = separatorAtEnd ? folder : folder + "\\";
        std::vector<std::string> expected = {base +
                                                 "Donn\xC3\xA9"
                                                 "es\\r\xC3\xA9sum\xC3\xA9.rpt",
                                             base + "aux.rpt", base + "sub\\\xF0\x9F\x98\x80.RPT"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected);
    }
}

TEST(Win32IsLegacyWindows, IsFalseOnEveryCurrentWindows) {
    EXPECT_EQ(IsLegacyWindows(), 0);
}

// An output folder typed below the source folder, with '\' or '/' in either
// text: the way to it is taken from the held source folder whatever the
// separators, and "..", "." and runs of separators mean the same with both.
struct ReachCase {
    const char* name;
    std::string source;  // "{dir}" is the temporary folder with '\', "{dir/}" with '/',
                         // "{rooted}" and "{rooted/}" the same without the drive,
                         // "{drive}" the drive alone
    std::string output;
    ReachResult result;
    std::string made;  // kHeld: the folder reached, below the temporary folder
};

// Lets gtest print a failing case by its name.
void PrintTo(const ReachCase& c, std::ostream* os) {
    *os << c.name;
}

class Win32ReachFolder : public ::testing::TestWithParam<ReachCase> {};

TEST_P(Win32ReachFolder, TakesTheWayFromTheSourceWithEitherSeparator) {
    const ReachCase& c = GetParam();
    TempDir dir;
    // "sub" gives the Mixed case and the ".." cases a real level to pass through, while
    // Non-reports is left for ReachFolder to make.
    test_support::win32::MakeFolders(dir / "Data\\sub");
    // On the temporary folder's drive, which a rooted text leaves unnamed.
    const test_support::ScopedCurrentDir cd(dir.path());
    FolderHandle opened;
    AnsiString error;
    // Typed fills the placeholders of the source text with the temporary folder's path.
    ASSERT_TRUE(OpenFolder(Typed(c.source, dir.path()), FolderAccess::kList, &opened, &error))
        << error;
    const OwnedFolder source(opened);
    OwnedFolder output;
    const std::string text = Typed(c.output, dir.path());
    EXPECT_EQ(ReachFolder(source.get(), text, true, &output, &error), c.result) << text << error;
    if (c.result == ReachResult::kHeld) {
        ASSERT_TRUE(IsFolder(dir / c.made)) << c.made;
        FolderHandle expected;
        ASSERT_TRUE(OpenFolder(dir / c.made, FolderAccess::kLookUp, &expected, &error)) << error;
        const OwnedFolder made(expected);
        // Comparing stamps checks that the handle returned is the expected folder itself, not just
        // that some folder exists at that path.
        EXPECT_TRUE(SameFile(StampFolder(output.get()), StampFolder(made.get())));
    } else {
        // A refusal must give this reason and must make nothing.
        EXPECT_NE(error.find("climbs out of the source folder"), std::string::npos) << error;
        EXPECT_FALSE(Exists(dir / "Data\\Non-reports"));
    }
}

// DotsAndRunsWithSlashes goes down into sub and back up, so it is held at Data\Non-reports; the
// ClimbingOut cases end inside Data, but they pass through its parent on the way and are refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, Win32ReachFolder,
    ::testing::Values(
        ReachCase{"Backslashes", "{dir}\\Data\\", "{dir}\\Data\\Non-reports\\", ReachResult::kHeld,
                  "Data\\Non-reports"},
        ReachCase{"Slashes", "{dir/}/Data/", "{dir/}/Data/Non-reports/", ReachResult::kHeld,
                  "Data\\Non-reports"},
        ReachCase{"SourceBackslashesOutputSlashes", "{dir}\\Data\\", "{dir/}/Data/Non-reports/",
                  ReachResult::kHeld, "Data\\Non-reports"},
        ReachCase{"SourceSlashesOutputBackslashes", "{dir/}/Data", "{dir}\\Data\\Non-reports",
                  ReachResult::kHeld, "Data\\Non-reports"},
        ReachCase{"Mixed", "{dir}/Data\\", "{dir}\\Data/sub\\Non-reports/", ReachResult::kHeld,
                  "Data\\sub\\Non-reports"},
        ReachCase{"DotsAndRunsWithSlashes", "{dir/}/Data/", "{dir/}/Data//./sub/../Non-reports/",
                  ReachResult::kHeld, "Data\\Non-reports"},
        ReachCase{"ClimbingOutWithSlashes", "{dir/}/Data/", "{dir/}/Data/../Data/Non-reports/",
                  ReachResult::kRefused, ""},
        ReachCase{"ClimbingOutMixed", "{dir}\\Data\\", "{dir}\\Data/sub/../../Data\\Non-reports",
                  ReachResult::kRefused, ""},
        ReachCase{"OutsideTheSourceWithSlashes", "{dir/}/Data/", "{dir/}/Elsewhere/out/",
                  ReachResult::kHeld, "Elsewhere\\out"},
        ReachCase{"RootedBelowTheSource", "{rooted/}/Data/", "{rooted}\\Data/Non-reports/",
                  ReachResult::kHeld, "Data\\Non-reports"},
        ReachCase{"RootedOutsideTheSource", "{dir}\\Data\\", "{rooted}\\Elsewhere\\out\\",
                  ReachResult::kHeld, "Elsewhere\\out"},
        ReachCase{"RootedOutsideWithSlashes", "{rooted/}/Data/", "{rooted/}/Elsewhere/out",
                  ReachResult::kHeld, "Elsewhere\\out"},
        ReachCase{"DriveRelativeOutsideTheSource", "{dir}\\Data\\", "{drive}Elsewhere\\out\\",
                  ReachResult::kHeld, "Elsewhere\\out"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
