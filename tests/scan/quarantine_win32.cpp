// The output folder's journal and lock on Windows, within one volume and
// between the Wine prefix's C: drive and Z:\dev\shm: numbered names in any
// letter case, a crash at every step of a move settled by the next scan (the
// crash is a child process of this test program that ends itself at the
// step), undo, and one scan at a time.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/test_seams.h"
#include "scan/quarantine.h"
#include "scan/quarantine_fixture.h"
#include "scan/undo.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/win32_files.h"

namespace {

using test_support::OtherFileSystemFolder;
using test_support::win32::Attributes;
using test_support::win32::Conserved;
using test_support::win32::Exists;
using test_support::win32::ReadFile;
using test_support::win32::Snapshot;
using test_support::win32::TakeSnapshot;
using test_support::win32::TempDir;
using test_support::win32::WriteFile;

constexpr int kCrashStatus = 9;

// Test folders below the system's temporary folder, or on another volume
// (the Wine prefix's Z:\dev\shm).
struct Win32Folders {
    using TempDir = test_support::win32::TempDir;
    using Snapshot = test_support::win32::Snapshot;
    static Snapshot Take(const std::vector<std::string>& roots) { return TakeSnapshot(roots); }
    static std::unique_ptr<TempDir> Make(bool other) {
        return other ? std::make_unique<TempDir>(OtherFileSystemFolder())
                     : std::make_unique<TempDir>();
    }
    static bool HasOther() { return !OtherFileSystemFolder().empty(); }
    static constexpr const char* kNoOther = "no second volume";
    static constexpr const char* kNames[] = {"Within", "ToOtherVolume", "FromOtherVolume"};
};

using Win32Quarantine = QuarantineFixture<Win32Folders>;

TEST_P(Win32Quarantine, NamesTakenInAnyLetterCaseGetTheNextNumber) {
    WriteFile(To("X.RPT"), "was there");
    WriteFile(To("x (3).RPT"), "was there too");
    WriteFile(From("d1\\x.rpt"), "x1");
    WriteFile(From("d2\\x.rpt"), "x2");
    WriteFile(From("ro.rpt"), "read-only");
    ASSERT_TRUE(SetFileAttributesW(test_support::win32::Literal(From("ro.rpt")).c_str(),
                                   FILE_ATTRIBUTE_READONLY));
    const Snapshot before = Both();
    Quarantine q;
    AnsiString error;
    ASSERT_TRUE(q.Open(to_->path(), Collect, &error)) << error;
    EXPECT_EQ(MoveOne(q, From("d1\\x.rpt")), To("x (2).rpt"));
    EXPECT_EQ(MoveOne(q, From("d2\\x.rpt")), To("x (4).rpt"));
    EXPECT_EQ(MoveOne(q, From("ro.rpt")), To("ro.rpt"));
    EXPECT_NE(Attributes(To("ro.rpt")) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_TRUE(Conserved(before, Both()));
    EXPECT_EQ(Leftovers(), "");
}

TEST_P(Win32Quarantine, UndoPutsTheFilesBackOnce) {
    WriteFile(From("a\\x.rpt"), "a");
    WriteFile(From("b\\c\\\xC3\xA9t\xC3\xA9.rpt"), "bc");
    const Snapshot before = Both();
    {
        Quarantine q;
        AnsiString error;
        ASSERT_TRUE(q.Open(to_->path(), Collect, &error)) << error;
        // The journal acts only on paths below the recorded source folder.
        q.SetTree(from_->path() + "\\");
        MoveOne(q, From("a\\x.rpt"));
        MoveOne(q, From("b\\c\\\xC3\xA9t\xC3\xA9.rpt"));
    }
    test_support::win32::RemoveTree(From("b"));  // the folders are made again
    std::vector<AnsiString> lines;
    const auto report = [&](const AnsiString& line) { lines.push_back(line); };
    UndoOutcome undo = UndoLastScan(to_->path(), false, report, Collect);
    EXPECT_EQ(undo.restored, 2) << undo.error;
    EXPECT_EQ(Both(), before);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], From("b\\c\\\xC3\xA9t\xC3\xA9.rpt") + ": restored from " +
                            To("\xC3\xA9t\xC3\xA9.rpt"));
    undo = UndoLastScan(to_->path(), false, report, Collect);
    EXPECT_EQ(undo.restored, 0);
    EXPECT_EQ(Both(), before);
}

// The attributes that travel with a file and its three times, as the
// system reports them.
struct Kept {
    DWORD attributes = 0;
    FILETIME created{}, accessed{}, written{};
};

constexpr DWORD kTravelling = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                              FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

Kept KeptOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    EXPECT_TRUE(GetFileAttributesExW(test_support::win32::Literal(path).c_str(),
                                     GetFileExInfoStandard, &data))
        << path;
    return {data.dwFileAttributes & kTravelling, data.ftCreationTime, data.ftLastAccessTime,
            data.ftLastWriteTime};
}

FILETIME InYear(int year) {
    const SYSTEMTIME day{static_cast<WORD>(year), 3, 0, 14, 9, 26, 53, 589};
    FILETIME time{};
    SystemTimeToFileTime(&day, &time);
    return time;
}

bool operator==(const FILETIME& a, const FILETIME& b) {
    return CompareFileTime(&a, &b) == 0;
}

// Each part of `got` that the source took is as in `want`. The times come
// first and the content is read last: a read may change the access time.
void ExpectKept(const Kept& got, const Kept& want, const std::string& path) {
    SCOPED_TRACE(path);
    EXPECT_EQ(got.attributes, want.attributes);
    EXPECT_TRUE(got.created == want.created) << "creation time";
    EXPECT_TRUE(got.accessed == want.accessed) << "last access time";
    EXPECT_TRUE(got.written == want.written) << "last write time";
}

// A read-only hidden file with old times of its own is moved, across
// volumes by a copy, and undone: each way it keeps its attributes and
// times, and ends where it began exactly as it was.
TEST_P(Win32Quarantine, AttributesAndTimesSurviveTheMoveAndItsUndo) {
    const std::string path = From("sub\\kept.rpt");
    WriteFile(path, std::string(150000, 'k'));
    // Taken before the times are set: a snapshot reads every file.
    const Snapshot before = Both();
    {
        const HANDLE file =
            CreateFileW(test_support::win32::Literal(path).c_str(), FILE_WRITE_ATTRIBUTES, 0,
                        nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
        const FILETIME created = InYear(2009), accessed = InYear(2013), written = InYear(2011);
        ASSERT_TRUE(SetFileTime(file, &created, &accessed, &written)) << GetLastError();
        CloseHandle(file);
    }
    ASSERT_TRUE(SetFileAttributesW(test_support::win32::Literal(path).c_str(), kTravelling));
    const Kept source = KeptOf(path);
    // What the system could give the source is what the test asks of the
    // copy; Wine on Linux keeps no creation time and no not-indexed mark.
    if (!(source.created == InYear(2009))) {
        std::printf("note: this system does not keep a creation time of its own\n");
    }
    ASSERT_NE(source.attributes & FILE_ATTRIBUTE_READONLY, 0u);
    ASSERT_NE(source.attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
    ASSERT_TRUE(source.written == InYear(2011));
    ASSERT_TRUE(source.accessed == InYear(2013));
    {
        Quarantine q;
        AnsiString error;
        ASSERT_TRUE(q.Open(to_->path(), Collect, &error)) << error;
        // The journal acts only on paths below the recorded source folder.
        q.SetTree(from_->path() + "\\");
        ASSERT_EQ(MoveOne(q, path), To("kept.rpt"));
    }
    ExpectKept(KeptOf(To("kept.rpt")), source, To("kept.rpt"));
    const UndoOutcome undo = UndoLastScan(
        to_->path(), false, [](const AnsiString&) {}, Collect);
    EXPECT_EQ(undo.restored, 1) << undo.error;
    ExpectKept(KeptOf(path), source, path);
    EXPECT_EQ(Both(), before);
    EXPECT_EQ(Leftovers(), "");
}

// The child's half of a crash: moves the file the parent names and ends the
// process at the named step, as a crash would, with no clean-up at all.
const char* g_crashStep = nullptr;
void CrashAtStep(const char* step) {
    if (g_crashStep && std::strcmp(step, g_crashStep) == 0) {
        TerminateProcess(GetCurrentProcess(), kCrashStatus);
    }
}

TEST(Win32QuarantineCrash, DISABLED_ChildMovesAndEndsAtAStep) {
    const char* from = std::getenv("RPTSCAN_CRASH_FROM");
    const char* to = std::getenv("RPTSCAN_CRASH_TO");
    g_crashStep = std::getenv("RPTSCAN_CRASH_STEP");
    ASSERT_TRUE(from && to && g_crashStep);
    SetMoveStepHookForTesting(CrashAtStep);
    Quarantine q;
    AnsiString error;
    Quarantine::Moved moved;
    // The file's own folder as the scan's source folder.
    const std::string path = from;
    const std::string tree = path.substr(0, path.rfind('\\') + 1);
    q.SetTree(tree);
    if (q.Open(to, nullptr, &error)) q.Move(from, &moved, &error);
    SetMoveStepHookForTesting(nullptr);
}

// Runs the child above with `from`, `to` and `step`; answers its exit status.
int CrashChild(const std::string& from, const std::string& to, const char* step) {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    SetEnvironmentVariableA("RPTSCAN_CRASH_FROM", from.c_str());
    SetEnvironmentVariableA("RPTSCAN_CRASH_TO", to.c_str());
    SetEnvironmentVariableA("RPTSCAN_CRASH_STEP", step);
    const test_support::Result result = test_support::RunProgram(
        test_support::win32::Utf8(std::wstring(self, n)),
        {"--gtest_also_run_disabled_tests",
         "--gtest_filter=Win32QuarantineCrash.DISABLED_ChildMovesAndEndsAtAStep"});
    SetEnvironmentVariableA("RPTSCAN_CRASH_FROM", nullptr);
    SetEnvironmentVariableA("RPTSCAN_CRASH_TO", nullptr);
    SetEnvironmentVariableA("RPTSCAN_CRASH_STEP", nullptr);
    return result.status;
}

// A crash at each step of a move, then the next scan's Open: the file is
// whole in exactly one place, nothing is left over, one note says what
// happened, and a second Open has nothing more to settle.
TEST_P(Win32Quarantine, TheNextScanSettlesACrashAtEveryStep) {
    const struct {
        const char* step;
        bool acrossOnly;
        bool endsMoved;  // the file ends in the output folder, else at its source
        const char* note;
    } cases[] = {
        {"renamed", false, true, "had finished"},
        {"created", true, false, "removed the incomplete copy"},
        {"copied", true, false, "removed the incomplete copy"},
        {"claimed", true, true, "finished the interrupted move"},
        {"source-deleted", true, true, "had finished"},
    };
    const bool across = GetParam() != Layout::kWithin;
    for (const auto& c : cases) {
        if (c.acrossOnly != across) continue;
        SCOPED_TRACE(c.step);
        g_notes.clear();
        const std::string content(100000, c.step[0]);
        WriteFile(From("x.rpt"), content);
        ASSERT_EQ(CrashChild(From("x.rpt"), to_->path(), c.step), kCrashStatus)
            << "no crash at the step";
        {
            Quarantine q;
            AnsiString error;
            ASSERT_TRUE(q.Open(to_->path(), Collect, &error)) << error;
        }
        ASSERT_EQ(g_notes.size(), 1u);
        EXPECT_NE(g_notes[0].find(c.note), std::string::npos) << g_notes[0];
        EXPECT_EQ(Leftovers(), "");
        const std::string kept = c.endsMoved ? To("x.rpt") : From("x.rpt");
        const std::string gone = c.endsMoved ? From("x.rpt") : To("x.rpt");
        EXPECT_EQ(ReadFile(kept), content);
        EXPECT_FALSE(Exists(gone));
        g_notes.clear();
        {
            Quarantine again;
            AnsiString error;
            ASSERT_TRUE(again.Open(to_->path(), Collect, &error)) << error;
        }
        EXPECT_TRUE(g_notes.empty());
        DeleteFileW(test_support::win32::Literal(kept).c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, Win32Quarantine,
                         ::testing::Values(Layout::kWithin, Layout::kToOther, Layout::kFromOther),
                         LayoutTestName<Win32Folders>);

TEST(Win32QuarantineLock, ASecondScanIntoTheFolderWaitsForTheFirst) {
    TempDir out;
    auto first = std::make_unique<Quarantine>();
    AnsiString error;
    ASSERT_TRUE(first->Open(out.path(), nullptr, &error)) << error;
    std::atomic<bool> opened{false};
    std::vector<AnsiString> notes;
    std::thread second([&] {
        Quarantine q;
        AnsiString e;
        opened = q.Open(
            out.path(), [&](const AnsiString& line) { notes.push_back(line); }, &e);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(opened);
    first.reset();
    second.join();
    EXPECT_TRUE(opened);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("waiting for another scan"), std::string::npos) << notes[0];
}

}  // namespace
