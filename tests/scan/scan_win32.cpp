// Whole scans on Windows paths: names outside the ANSI code page and names
// reserved for devices reach the log as they are, letter-case clashes get
// numbered names, a file held open by another program fails without loss,
// and moves to another volume. After every scan each file is still there,
// whole, in exactly one place.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <set>

#include "platform/os_error.h"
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

}  // namespace
