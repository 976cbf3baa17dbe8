// The Win32 file services on real files: names Windows compares without
// letter case, files another program holds open, copies to another volume,
// names outside any ANSI code page, reserved device names and the path limit
// in UTF-16 units. Error texts are compared by their system error code, not
// by the system's wording.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>

#include "platform/file_services.h"
#include "platform/os_error.h"
#include "platform/test_seams.h"
#include "support/temp_dir.h"
#include "support/win32_files.h"

namespace {

using test_support::OtherFileSystemFolder;
using test_support::win32::Attributes;
using test_support::win32::Conserved;
using test_support::win32::Exists;
using test_support::win32::IsFolder;
using test_support::win32::Literal;
using test_support::win32::MakeFolders;
using test_support::win32::PathOfUnits;
using test_support::win32::ReadFile;
using test_support::win32::Snapshot;
using test_support::win32::TakeSnapshot;
using test_support::win32::TempDir;
using test_support::win32::WriteFile;

// The reason part of the message for a system error code: every error text
// ends with it.
std::string Reason(DWORD code) {
    const std::string text = OsErrorText("op", "", static_cast<int>(code));
    return text.substr(std::string("op(): ").size());
}

// The error names `path` and the reason of `code`.
::testing::AssertionResult Names(const AnsiString& error, const std::string& path, DWORD code) {
    if (error.find("(" + path + "): ") != std::string::npos && error.ends_with(Reason(code))) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "error \"" << error << "\" does not name " << path
                                         << " with \"" << Reason(code) << "\"";
}

// Holds a file open the way an editor that is still writing it does.
class HeldOpen {
  public:
    explicit HeldOpen(const std::string& path)
        : handle_(CreateFileW(Literal(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;
    ~HeldOpen() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }

  private:
    HANDLE handle_;
};

// What another program meets when it opens `path` for writing: 0 when it may.
DWORD OpenForWritingFails(const std::string& path) {
    const HANDLE handle =
        CreateFileW(Literal(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError();
    CloseHandle(handle);
    return 0;
}

TEST(Win32Rename, ANameTakenInAnotherLetterCaseIsTaken) {
    TempDir dir;
    WriteFile(dir / "in\\NOTES.RPT", "moved one");
    WriteFile(dir / "out\\notes.rpt", "already there");
    const Snapshot before = TakeSnapshot({dir.path()});
    AnsiString error;
    EXPECT_EQ(RenameNoReplace(dir / "in\\NOTES.RPT", dir / "out\\NOTES.RPT", &error),
              RenameResult::kNameTaken);
    EXPECT_EQ(TakeSnapshot({dir.path()}), before);
    EXPECT_EQ(RenameNoReplace(dir / "in\\NOTES.RPT", dir / "out\\NOTES (2).RPT", &error),
              RenameResult::kDone)
        << error;
    EXPECT_TRUE(Conserved(before, TakeSnapshot({dir.path()})));
}

TEST(Win32Rename, FailuresNameThePathAtFault) {
    TempDir dir;
    WriteFile(dir / "a.rpt", "a");
    const Snapshot before = TakeSnapshot({dir.path()});
    AnsiString error;
    EXPECT_EQ(RenameNoReplace(dir / "a.rpt", dir / "missing\\a.rpt", &error),
              RenameResult::kFailed);
    EXPECT_TRUE(Names(error, dir / "missing\\a.rpt", ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(RenameNoReplace(dir / "gone.rpt", dir / "b.rpt", &error), RenameResult::kFailed);
    EXPECT_TRUE(Names(error, dir / "gone.rpt", ERROR_FILE_NOT_FOUND));
    {
        HeldOpen editor(dir / "a.rpt");
        ASSERT_TRUE(editor.ok());
        EXPECT_EQ(RenameNoReplace(dir / "a.rpt", dir / "b.rpt", &error), RenameResult::kFailed);
        EXPECT_TRUE(Names(error, dir / "a.rpt", ERROR_SHARING_VIOLATION));
    }
    EXPECT_EQ(TakeSnapshot({dir.path()}), before);
}

TEST(Win32Rename, AnotherVolumeIsReportedAndNothingChanges) {
    const std::string other = OtherFileSystemFolder();
    if (other.empty()) GTEST_SKIP() << "no second volume";
    TempDir here;
    TempDir there(other);
    WriteFile(here / "a.rpt", "a");
    const Snapshot before = TakeSnapshot({here.path(), there.path()});
    AnsiString error;
    EXPECT_EQ(RenameNoReplace(here / "a.rpt", there / "a.rpt", &error), RenameResult::kOtherVolume);
    EXPECT_EQ(TakeSnapshot({here.path(), there.path()}), before);
}

// The source of a copy to another volume, and the copy.
class Win32CopySource : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string other = OtherFileSystemFolder();
        if (other.empty()) GTEST_SKIP() << "no second volume";
        source_ = std::make_unique<TempDir>(other);
    }
    void TearDown() override { SetCopyFaultAfterBytesForTesting(-1); }
    std::string Source(const std::string& name) const { return *source_ / name; }
    Snapshot All() const { return TakeSnapshot({source_->path(), target_.path()}); }

    std::unique_ptr<TempDir> source_;
    TempDir target_;
};

TEST_F(Win32CopySource, CopiesContentTimesAndAttributesAndDeletesAReadOnlySource) {
    const std::string content(200000, 'x');
    WriteFile(Source("big.rpt"), content);
    const HANDLE file = CreateFileW(Literal(Source("big.rpt")).c_str(), FILE_WRITE_ATTRIBUTES, 0,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME old{};
    old.dwHighDateTime = 0x01D00000;  // in 2014, so that a copy that forgot it shows
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &old));
    CloseHandle(file);
    ASSERT_TRUE(SetFileAttributesW(Literal(Source("big.rpt")).c_str(),
                                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
    const Snapshot before = All();

    CopySource copy;
    AnsiString error;
    ASSERT_TRUE(copy.Open(Source("big.rpt"), &error)) << error;
    EXPECT_EQ(copy.Stamp().size, 200000);
    FileStamp created;
    bool taken = true;
    ASSERT_TRUE(copy.CreateTarget(target_ / ".partial", &created, &taken, &error)) << error;
    EXPECT_FALSE(taken);
    EXPECT_TRUE(SameFile(created, StampEntry(target_ / ".partial")));
    ASSERT_TRUE(copy.FillTarget(&error)) << error;
    EXPECT_EQ(ReadFile(target_ / ".partial"), content);
    const DWORD attributes = Attributes(target_ / ".partial");
    EXPECT_NE(attributes & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(
        GetFileAttributesExW(Literal(target_ / ".partial").c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(CompareFileTime(&data.ftLastWriteTime, &old), 0);
    EXPECT_TRUE(copy.Unchanged(&error)) << error;
    ASSERT_EQ(RenameNoReplace(target_ / ".partial", target_ / "big.rpt", &error),
              RenameResult::kDone)
        << error;
    ASSERT_TRUE(copy.DeleteSource(&error)) << error;
    EXPECT_FALSE(Exists(Source("big.rpt")));
    EXPECT_TRUE(Conserved(before, All()));
}

// A file still being written is never copied: one held open for writing
// cannot be opened as a source, and no program can open a source for writing
// while its copy runs.
TEST_F(Win32CopySource, AFileBeingWrittenIsNeitherCopiedNorWrittenWhileCopied) {
    WriteFile(Source("busy.rpt"), "being written");
    AnsiString error;
    {
        HeldOpen editor(Source("busy.rpt"));
        ASSERT_TRUE(editor.ok());
        CopySource copy;
        EXPECT_FALSE(copy.Open(Source("busy.rpt"), &error));
        EXPECT_TRUE(Names(error, Source("busy.rpt"), ERROR_SHARING_VIOLATION));
    }
    CopySource copy;
    ASSERT_TRUE(copy.Open(Source("busy.rpt"), &error)) << error;
    EXPECT_EQ(OpenForWritingFails(Source("busy.rpt")), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(copy.Unchanged(&error)) << error;
}

TEST_F(Win32CopySource, ATakenTargetIsTakenInAnyLetterCase) {
    WriteFile(Source("a.rpt"), "a");
    WriteFile(target_ / "A.RPT", "already there");
    CopySource copy;
    AnsiString error;
    ASSERT_TRUE(copy.Open(Source("a.rpt"), &error)) << error;
    FileStamp created;
    bool taken = false;
    EXPECT_FALSE(copy.CreateTarget(target_ / "a.rpt", &created, &taken, &error));
    EXPECT_TRUE(taken);
    EXPECT_EQ(ReadFile(target_ / "A.RPT"), "already there");
}

TEST_F(Win32CopySource, AFailedFillRemovesTheTargetAndKeepsTheSource) {
    WriteFile(Source("c.rpt"), std::string(100000, 'c'));
    const Snapshot before = All();
    SetCopyFaultAfterBytesForTesting(70000);
    CopySource copy;
    AnsiString error;
    ASSERT_TRUE(copy.Open(Source("c.rpt"), &error)) << error;
    FileStamp created;
    bool taken = false;
    ASSERT_TRUE(copy.CreateTarget(target_ / ".partial", &created, &taken, &error)) << error;
    EXPECT_FALSE(copy.FillTarget(&error));
    EXPECT_TRUE(Names(error, target_ / ".partial", ERROR_IO_DEVICE));
    EXPECT_EQ(All(), before);
}

TEST(Win32RemoveEntry, RemovesReadOnlyFilesButNeverFolders) {
    TempDir dir;
    WriteFile(dir / "ro.rpt", "read-only");
    ASSERT_TRUE(SetFileAttributesW(Literal(dir / "ro.rpt").c_str(), FILE_ATTRIBUTE_READONLY));
    MakeFolders(dir / "folder");
    AnsiString error;
    EXPECT_TRUE(RemoveEntry(dir / "ro.rpt", &error)) << error;
    EXPECT_FALSE(Exists(dir / "ro.rpt"));
    EXPECT_FALSE(RemoveEntry(dir / "folder", &error));
    EXPECT_TRUE(IsFolder(dir / "folder"));
    EXPECT_FALSE(RemoveEntry(dir / "missing", &error));
    EXPECT_TRUE(Names(error, dir / "missing", ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(SyncFolder(dir.path(), &error)) << error;
}

TEST(Win32FileServices, NamesOutsideTheAnsiCodePageAndReservedNamesAreOrdinaryFiles) {
    // "Données", a CJK name, a name with a character outside the BMP (a
    // surrogate pair in UTF-16) and names Windows reserves for devices.
    const std::vector<std::string> names = {
        "Donn\xC3\xA9"
        "es.rpt",
        "\xE5\xA0\xB1\xE5\x91\x8A.rpt",
        "\xF0\x9F\x98\x80.rpt",
        "aux.rpt",
        "CON.rpt",
        "nul",
        "com1.txt"};
    TempDir dir;
    for (const std::string& name : names) WriteFile(dir / ("in\\" + name), "content of " + name);
    WriteFile(dir / "in\\sub\\x", "x");
    MakeFolders(dir / "out");

    std::vector<FolderEntry> entries;
    AnsiString error;
    ASSERT_TRUE(ListFolder(dir / "in", &entries, &error)) << error;
    std::vector<std::string> listed;
    for (const FolderEntry& entry : entries) {
        if (entry.name == "sub") {
            EXPECT_TRUE(entry.isFolder);
        } else {
            EXPECT_FALSE(entry.isFolder || entry.isLinkToFolder) << entry.name;
            listed.push_back(entry.name);
        }
    }
    std::vector<std::string> expected = names;
    std::sort(expected.begin(), expected.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);

    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string path = dir / ("in\\" + name);
        char head[64];
        const long n = ReadFileHead(path, head, sizeof head);
        EXPECT_EQ(std::string(head, n > 0 ? static_cast<std::size_t>(n) : 0), "content of " + name);
        EXPECT_TRUE(FileCanBeOpened(path, false, &error)) << error;
        EXPECT_TRUE(StampEntry(path).exists);
        ASSERT_EQ(RenameNoReplace(path, dir / ("out\\" + name), &error), RenameResult::kDone)
            << error;
        EXPECT_EQ(ReadFile(dir / ("out\\" + name)), "content of " + name);
        EXPECT_FALSE(Exists(path));
    }
}

TEST(Win32FileServices, ForwardSlashesAreSeparatorsToo) {
    TempDir dir;
    WriteFile(dir / "in\\a.rpt", "a");
    std::vector<FolderEntry> entries;
    AnsiString error;
    ASSERT_TRUE(ListFolder(dir / "in/", &entries, &error)) << error;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "a.rpt");
    EXPECT_TRUE(IsEnterableFolder(dir / "in/"));
    EXPECT_TRUE(IsSameFile(dir / "in/a.rpt", dir / "in\\a.rpt"));
    EXPECT_EQ(MakeFolder(dir / "made/", &error), MakeFolderResult::kCreated) << error;
    EXPECT_TRUE(IsFolder(dir / "made"));
}

TEST(Win32FileServices, SameFileIgnoresLetterCaseButNotVolumes) {
    TempDir dir;
    WriteFile(dir / "Report.rpt", "one");
    WriteFile(dir / "other.rpt", "one");
    EXPECT_TRUE(IsSameFile(dir / "Report.rpt", dir / "REPORT.RPT"));
    EXPECT_FALSE(IsSameFile(dir / "Report.rpt", dir / "other.rpt"));
    EXPECT_FALSE(IsSameFile(dir / "Report.rpt", dir / "missing.rpt"));
    const std::string other = OtherFileSystemFolder();
    if (other.empty()) return;
    TempDir elsewhere(other);
    WriteFile(elsewhere / "Report.rpt", "one");
    EXPECT_FALSE(IsSameFile(dir / "Report.rpt", elsewhere / "Report.rpt"));
}

TEST(Win32FileServices, MakeFolderTellsCreatedFromPresentFromFailed) {
    TempDir dir;
    WriteFile(dir / "file", "f");
    AnsiString error;
    EXPECT_EQ(MakeFolder(dir / "new", &error), MakeFolderResult::kCreated);
    EXPECT_EQ(MakeFolder(dir / "NEW", &error), MakeFolderResult::kAlreadyThere);
    EXPECT_EQ(MakeFolder(dir / "file", &error), MakeFolderResult::kFailed);
    EXPECT_TRUE(Names(error, dir / "file", ERROR_ALREADY_EXISTS));
    EXPECT_EQ(MakeFolder(dir / "missing\\below", &error), MakeFolderResult::kFailed);
    EXPECT_TRUE(Names(error, dir / "missing\\below", ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(ReadFile(dir / "file"), "f");
}

TEST(Win32FileServices, FoldersAreNeitherFilesNorReadable) {
    TempDir dir;
    AnsiString error;
    EXPECT_FALSE(FileCanBeOpened(dir.path(), false, &error));
    char head[8];
    EXPECT_EQ(ReadFileHead(dir.path(), head, sizeof head), -1);
    EXPECT_TRUE(IsEnterableFolder(dir.path()));
    EXPECT_FALSE(IsEnterableFolder(dir / "missing"));
    EXPECT_FALSE(IsEnterableFolder(""));
    EXPECT_FALSE(FileCanBeOpened(dir / "missing", false, &error));
    EXPECT_TRUE(Names(error, dir / "missing", ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(FileCanBeOpened(dir / "made", true, &error)) << error;
    EXPECT_EQ(ReadFile(dir / "made"), "");
}

TEST(Win32FileServices, ThePathLimitCountsUtf16Units) {
    TempDir dir;
    const std::string longest = PathOfUnits(dir.path(), 259);
    ASSERT_EQ(test_support::win32::Wide(longest).size(), 259u);
    ASSERT_GT(longest.size(), 259u);
    WriteFile(longest, "fits");
    AnsiString error;
    EXPECT_TRUE(FileCanBeOpened(longest, false, &error)) << error;
    char head[8];
    EXPECT_EQ(ReadFileHead(longest, head, sizeof head), 4);

    const std::string tooLong = PathOfUnits(dir.path(), 260);
    WriteFile(tooLong, "too long");
    EXPECT_FALSE(FileCanBeOpened(tooLong, false, &error));
    EXPECT_TRUE(Names(error, tooLong, ERROR_FILENAME_EXCED_RANGE));
    EXPECT_EQ(ReadFileHead(tooLong, head, sizeof head), -1);
    EXPECT_FALSE(StampEntry(tooLong).exists);
    EXPECT_EQ(ReadFile(tooLong), "too long");
}

TEST(Win32OsError, OneLineWithoutTheSystemsFullStop) {
    const AnsiString text = OsErrorText("CreateFile", "C:\\x.rpt", ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(text.starts_with("CreateFile(C:\\x.rpt): ")) << text;
    EXPECT_GT(text.size(), std::string("CreateFile(C:\\x.rpt): ").size());
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_FALSE(text.ends_with(".")) << text;
    EXPECT_NE(Reason(ERROR_FILE_NOT_FOUND), Reason(ERROR_SHARING_VIOLATION));
}

}  // namespace
