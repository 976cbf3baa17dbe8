// Whole scans on Windows paths: names outside the ANSI code page and names
// reserved for devices reach the log as they are (and are walked and moved
// through held folders by those names), a junction put in place of a folder
// is not entered, letter-case clashes get
// numbered names (those of one thread, whatever the number of threads), a file held open by another
// program fails without loss, and moves to another volume; a source folder typed with '/' shows its
// files by the typed text and the '\' the walk adds. After every scan each
// file is still there, whole, in exactly one place.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <set>
#include <string>

#include "platform/os_error.h"
#include "scan/jittered_moves.h"
#include "scan/scan.h"
#include "support/report_bytes.h"
#include "support/string_sink.h"
#include "support/temp_dir.h"
#include "support/win32_files.h"

namespace {

using test_support::ReportBytes;
using test_support::StringSink;
using test_support::win32::Conserved;
using test_support::win32::Exists;
using test_support::win32::Literal;
using test_support::win32::ReadFile;
using test_support::win32::Snapshot;
using test_support::win32::TakeSnapshot;
using test_support::win32::TempDir;
using test_support::win32::WriteFile;

// The log's lines between "Scanning report files..." and the closing line,
// in any order: the order is the file system's listing order.
std::multiset<std::string> MoveLines(const std::string& log) {
    std::multiset<std::string> lines;
    const std::string start = "Scanning report files...\r\n";
    std::size_t pos = log.find(start);
    if (pos == std::string::npos) return lines;
    pos += start.size();
    for (std::size_t end; (end = log.find("\r\n", pos)) != std::string::npos; pos = end + 2) {
        const std::string line = log.substr(pos, end - pos);
        if (line != "Report file scan complete.") lines.insert(line);
    }
    return lines;
}

std::string Moved(const std::string& display, const std::string& outcome = "moved.") {
    return display + " is NOT a report file. Moving file..." + outcome;
}

// Turns the empty folder `link` into a junction to the folder `target` (both
// whole paths). An empty answer when done, else why the system refused.
std::string MakeJunction(const std::string& link, const std::string& target) {
    const std::wstring substitute = L"\\??\\" + Literal(target).substr(4);
    const std::wstring print = Literal(target).substr(4);
    // The mount-point form of REPARSE_DATA_BUFFER, which only the driver
    // headers declare.
    struct MountPoint {
        DWORD tag;
        WORD dataLength;
        WORD reserved;
        WORD substituteOffset;
        WORD substituteLength;
        WORD printOffset;
        WORD printLength;
        wchar_t names[1024];
    } buffer{};
    buffer.tag = IO_REPARSE_TAG_MOUNT_POINT;
    buffer.substituteLength = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
    buffer.printOffset = static_cast<WORD>(buffer.substituteLength + sizeof(wchar_t));
    buffer.printLength = static_cast<WORD>(print.size() * sizeof(wchar_t));
    std::copy(substitute.begin(), substitute.end(), buffer.names);
    std::copy(print.begin(), print.end(), buffer.names + substitute.size() + 1);
    buffer.dataLength =
        static_cast<WORD>(8 + buffer.printOffset + buffer.printLength + sizeof(wchar_t));
    const HANDLE folder =
        CreateFileW(Literal(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return OsErrorText("CreateFile", link, GetLastError());
    DWORD returned = 0;
    const bool made = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, &buffer,
                                      8 + buffer.dataLength, nullptr, 0, &returned, nullptr);
    const DWORD code = GetLastError();
    CloseHandle(folder);
    return made ? std::string() : OsErrorText("FSCTL_SET_REPARSE_POINT", link, code);
}

TEST(Win32Scan, NamesOutsideTheCodePageAndReservedNamesReachTheLogAsTheyAre) {
    TempDir dir;
    const std::string source = dir /
                               "Donn\xC3\xA9"
                               "es\\";
    const std::string output = dir /
                               "Donn\xC3\xA9"
                               "es\\Non-reports\\";
    WriteFile(source + "\xE5\xA0\xB1\xE5\x91\x8A.rpt", "not a report: CJK");
    WriteFile(source + "r\xC3\xA9sum\xC3\xA9\\\xF0\x9F\x98\x80.rpt", "not a report: emoji");
    WriteFile(source + "aux.rpt", "not a report: aux");
    WriteFile(source + "sub\\CON.RPT", "not a report: con");
    WriteFile(source + "sub\\NOTES.RPT", "not a report: notes");
    WriteFile(output + "notes.rpt", "moved by an earlier scan");
    WriteFile(source + "com1.rpt", ReportBytes("1"));
    WriteFile(source +
                  "\xC3\x9C"
                  "ber.rpt",
              ReportBytes("2"));
    const Snapshot before = TakeSnapshot({dir.path()});

    StringSink sink;
    const ScanOutcome outcome = RunScan(source, output, sink);
    EXPECT_TRUE(
        sink.log.starts_with("Verifying output folder exists...folder exists.\r\n"
                             "Loading report file list...8 report files found.\r\n"
                             "Scanning report files...\r\n"))
        << sink.log;
    EXPECT_TRUE(sink.log.ends_with("Report file scan complete.\r\n")) << sink.log;
    const std::multiset<std::string> expected = {
        Moved("\\\xE5\xA0\xB1\xE5\x91\x8A.rpt"),
        Moved("\\r\xC3\xA9sum\xC3\xA9\\\xF0\x9F\x98\x80.rpt"),
        Moved("\\aux.rpt"),
        Moved("\\sub\\CON.RPT"),
        Moved("\\sub\\NOTES.RPT", "moved as NOTES (2).RPT."),
        // Met again in the output folder below the source: already in place.
        Moved("\\Non-reports\\notes.rpt"),
    };
    EXPECT_EQ(MoveLines(sink.log), expected) << sink.log;
    EXPECT_EQ(outcome.moved, 6);
    EXPECT_EQ(outcome.failed, 0);

    EXPECT_EQ(ReadFile(output + "\xF0\x9F\x98\x80.rpt"), "not a report: emoji");
    EXPECT_EQ(ReadFile(output + "aux.rpt"), "not a report: aux");
    EXPECT_EQ(ReadFile(output + "NOTES (2).RPT"), "not a report: notes");
    EXPECT_EQ(ReadFile(output + "notes.rpt"), "moved by an earlier scan");
    EXPECT_EQ(ReadFile(source + "com1.rpt"), ReportBytes("1"));
    EXPECT_TRUE(Conserved(before, TakeSnapshot({dir.path()})));
}

TEST(Win32Scan, AFolderTurnedIntoAJunctionIsNotEntered) {
    TempDir dir;
    WriteFile(dir / "Data\\victim\\kept.rpt", "not a report: inside");
    WriteFile(dir / "elsewhere\\secret.rpt", "not a report: outside");
    // The folder that was listed is swapped for a junction to the outside.
    ASSERT_TRUE(
        MoveFileW(Literal(dir / "Data\\victim").c_str(), Literal(dir / "victim-away").c_str()));
    test_support::win32::MakeFolders(dir / "Data\\victim");
    const std::string refused = MakeJunction(dir / "Data\\victim", dir / "elsewhere");
    if (!refused.empty()) GTEST_SKIP() << "this system makes no junctions: " << refused;
    ASSERT_TRUE(Exists(dir / "Data\\victim\\secret.rpt")) << "the junction leads outside";
    const Snapshot before = TakeSnapshot({dir.path()});

    StringSink sink;
    const ScanOutcome outcome = RunScan(dir / "Data\\", dir / "out\\", sink);
    EXPECT_EQ(sink.log.find("secret.rpt"), std::string::npos) << sink.log;
    EXPECT_EQ(outcome.moved, 0);
    EXPECT_EQ(ReadFile(dir / "elsewhere\\secret.rpt"), "not a report: outside");
    EXPECT_TRUE(Conserved(before, TakeSnapshot({dir.path()})));
}

TEST(Win32Scan, AFileHeldOpenByAnotherProgramFailsWithItsReason) {
    TempDir dir;
    WriteFile(dir / "Data\\busy.rpt", "being written");
    WriteFile(dir / "Data\\idle.rpt", "left alone");
    const Snapshot before = TakeSnapshot({dir.path()});
    StringSink sink;
    ScanOutcome outcome;
    {
        const HANDLE editor =
            CreateFileW(Literal(dir / "Data\\busy.rpt").c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(editor, INVALID_HANDLE_VALUE);
        outcome = RunScan(dir / "Data\\", dir / "out\\", sink);
        CloseHandle(editor);
    }
    EXPECT_EQ(MoveLines(sink.log),
              (std::multiset<std::string>{Moved("\\busy.rpt", "FAILED."), Moved("\\idle.rpt")}))
        << sink.log;
    ASSERT_EQ(outcome.errors.size(), 1u);
    const std::string reason = OsErrorText("op", "", ERROR_SHARING_VIOLATION).substr(6);
    EXPECT_TRUE(outcome.errors[0].ends_with(reason)) << outcome.errors[0];
    EXPECT_EQ(ReadFile(dir / "Data\\busy.rpt"), "being written");
    EXPECT_FALSE(Exists(dir / "out\\busy.rpt"));
    EXPECT_TRUE(Conserved(before, TakeSnapshot({dir.path()})));
}

TEST(Win32Scan, MovesFromAnotherVolume) {
    const std::string other = test_support::OtherFileSystemFolder();
    if (other.empty()) GTEST_SKIP() << "no second volume";
    TempDir source(other);
    TempDir target;
    WriteFile(source / "a.rpt", "not a report: a");
    WriteFile(source / "sub\\A.RPT", "not a report: A");
    WriteFile(source / "b.rpt", ReportBytes("3"));
    const Snapshot before = TakeSnapshot({source.path(), target.path()});
    StringSink sink;
    const ScanOutcome outcome = RunScan(source.path() + "\\", target / "Non-reports", sink);
    EXPECT_TRUE(
        sink.log.starts_with("Verifying output folder exists...did not exist.\r\n"
                             "Creating output folder...created.\r\n"))
        << sink.log;
    const std::multiset<std::string> lines = MoveLines(sink.log);
    ASSERT_EQ(lines.size(), 2u) << sink.log;
    // Either file may come first; the second takes the numbered name.
    EXPECT_EQ(lines.count(Moved("\\a.rpt")) + lines.count(Moved("\\sub\\A.RPT")), 1u) << sink.log;
    EXPECT_EQ(lines.count(Moved("\\a.rpt", "moved as a (2).rpt.")) +
                  lines.count(Moved("\\sub\\A.RPT", "moved as A (2).RPT.")),
              1u)
        << sink.log;
    EXPECT_EQ(outcome.moved, 2);
    const Snapshot after = TakeSnapshot({source.path(), target.path()});
    EXPECT_TRUE(Conserved(before, after));
    for (const auto& [path, content] : after) {
        EXPECT_EQ(path.find(".partial-move-"), std::string::npos) << path;
    }
}

// Names across folders that differ only in letter case or by a " (N)" claim
// the same names in the output folder: moved on several threads, they get
// the numbers the scan on one thread gives them, never two of them moving at
// once. Each scan gets a fresh copy of the tree, and several copies give a
// race that would change an order its chances.
TEST(Win32Scan, NamesEqualButForCaseGetTheNumbersOfOneThread) {
    TempDir dir;
    const JitteredMoves jitter;
    static const char* const kNames[] = {"x.rpt",     "X.RPT",     "x (2).rpt", "X (3).Rpt",
                                         "x.Rpt",     "y.rpt",     "Y.rpt",     "x (2) (2).rpt",
                                         "X (1).RPT", "X.rpt.bak", "x.RPT.BAK", "y (2).RPT"};
    const auto scan = [&](const std::string& root, int jobs, Snapshot* out) {
        int n = 0;
        for (int folder = 0; folder < 16; ++folder) {
            for (int i = 0; i < 3; ++i) {
                const std::string path = root + "\\SRC\\d" + std::to_string(folder) + "\\" +
                                         kNames[(folder * 5 + i * 7) % 12];
                if (!Exists(path)) WriteFile(path, "file " + std::to_string(n++));
            }
        }
        // Pairs of fresh names equal but for letter case, next to each other
        // in the walk's order: two moves in flight together that would claim
        // one name.
        for (int pair = 0; pair < 20; ++pair) {
            const std::string number = std::to_string(10 + pair);
            WriteFile(root + "\\SRC\\e" + number + "a\\q" + number + ".rpt",
                      "file " + std::to_string(n++));
            WriteFile(root + "\\SRC\\e" + number + "b\\Q" + number + ".RPT",
                      "file " + std::to_string(n++));
        }
        StringSink sink;
        ScanOptions options;
        options.jobs = jobs;
        RunScan(root + "\\SRC\\", root + "\\OUT\\", sink, options);
        for (const auto& [path, content] : TakeSnapshot({root})) {
            (*out)[path.substr(root.size())] = content;
        }
        return sink.log;
    };
    Snapshot one;
    const std::string log = scan(dir / "T1", 1, &one);
    // Taken in another letter case: "x.rpt" and seven of its numbered names.
    ASSERT_NE(log.find("\\d5\\X.RPT" + std::string(" is NOT a report file. Moving file...") +
                       "moved as X (9).RPT.\r\n"),
              std::string::npos)
        << log;
    for (int copy = 2; copy <= 5; ++copy) {
        Snapshot many;
        EXPECT_EQ(scan(dir / ("T" + std::to_string(copy)), 8, &many), log) << "copy " << copy;
        EXPECT_EQ(many, one) << "copy " << copy;
    }
}

// The log names a file by its path less all but the last character of the
// source folder text as typed, whatever separators the text uses; the walk
// joins the names below it with '\'. The output folder, typed with '/'
// below the source, is reached through it.
struct SlashedSource {
    const char* name;
    std::string source;  // after the temporary folder's path written with '/'
    std::string output;
    std::string shown;  // what every display name begins with
};

void PrintTo(const SlashedSource& c, std::ostream* os) {
    *os << c.name;
}

class Win32ScanSlashedSource : public ::testing::TestWithParam<SlashedSource> {};

TEST_P(Win32ScanSlashedSource, ShowsNamesByTheTypedText) {
    const SlashedSource& c = GetParam();
    TempDir dir;
    std::string slashed = dir.path();
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    WriteFile(dir / "Data\\x.rpt", "not a report: x");
    WriteFile(dir / "Data\\sub\\deeper\\y.rpt", "not a report: y");
    WriteFile(dir / "Data\\sub\\g.rpt", ReportBytes("7"));
    WriteFile(dir / "Data\\Non-reports\\x.rpt", "moved by an earlier scan");
    const Snapshot before = TakeSnapshot({dir.path()});

    StringSink sink;
    const ScanOutcome outcome = RunScan(slashed + c.source, slashed + c.output, sink);
    EXPECT_TRUE(
        sink.log.starts_with("Verifying output folder exists...folder exists.\r\n"
                             "Loading report file list...4 report files found.\r\n"))
        << sink.log;
    const std::multiset<std::string> expected = {
        Moved(c.shown + "x.rpt", "moved as x (2).rpt."),
        Moved(c.shown + "sub\\deeper\\y.rpt"),
        Moved(c.shown + "Non-reports\\x.rpt"),
    };
    EXPECT_EQ(MoveLines(sink.log), expected) << sink.log;
    EXPECT_EQ(outcome.failed, 0);
    EXPECT_EQ(ReadFile(dir / "Data\\Non-reports\\x (2).rpt"), "not a report: x");
    EXPECT_EQ(ReadFile(dir / "Data\\Non-reports\\y.rpt"), "not a report: y");
    EXPECT_EQ(ReadFile(dir / "Data\\sub\\g.rpt"), ReportBytes("7"));
    EXPECT_TRUE(Conserved(before, TakeSnapshot({dir.path()})));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Win32ScanSlashedSource,
    ::testing::Values(SlashedSource{"TrailingSlash", "/Data/", "/Data/Non-reports/", "/"},
                      SlashedSource{"NoTrailingSeparator", "/Data", "/Data/Non-reports", "a\\"},
                      SlashedSource{"SlashSourceBackslashOutput", "/Data/", "/Data\\Non-reports\\",
                                    "/"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
