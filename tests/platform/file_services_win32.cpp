// The Win32 file services on real files: names Windows compares without
// letter case, files another program holds open, moves to another volume,
// names outside any ANSI code page, reserved device names and the path limit
// in UTF-16 units.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>

#include "platform/file_services.h"
#include "platform/os_error.h"
#include "win32_test_tree.h"

namespace {

using win32_test::Attributes;
using win32_test::Conserved;
using win32_test::Exists;
using win32_test::Literal;
using win32_test::ReadFile;
using win32_test::Snapshot;
using win32_test::TakeSnapshot;
using win32_test::TempDir;
using win32_test::WriteFile;

// The reason part of the message for a system error code, as every error text
// ends with it; tests compare codes this way, never the system's wording.
std::string Reason(DWORD code) {
    const std::string text = OsErrorText("op", "", static_cast<int>(code));
    return text.substr(std::string("op(): ").size());
}

bool EndsWithReason(const std::string& error, DWORD code) {
    return error.ends_with("): " + Reason(code));
}

// The name itself first, then "name (2).ext", "name (3).ext", ... up to 9.
DestinationNamer Numbered(const std::string& folder, const std::string& stem,
                          const std::string& extension) {
    return [=](int attempt) -> AnsiString {
        if (attempt > 9) return {};
        if (attempt == 1) return folder + "\\" + stem + extension;
        return folder + "\\" + stem + " (" + std::to_string(attempt) + ")" + extension;
    };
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

// No temporary copy is ever left in a folder.
bool HasPartialCopy(const Snapshot& files) {
    for (const auto& [path, content] : files) {
        if (path.find(".partial-move-") != std::string::npos) return true;
    }
    return false;
}

TEST(Win32Move, ANameTakenInAnotherLetterCaseGetsTheNextNumber) {
    TempDir dir;
    WriteFile(dir / "in\\NOTES.RPT", "moved one");
    WriteFile(dir / "out\\notes.rpt", "already there");
    const Snapshot before = TakeSnapshot({dir.path()});
    AnsiString destination, error;
    ASSERT_TRUE(MoveFileNoReplace(dir / "in\\NOTES.RPT", Numbered(dir / "out", "NOTES", ".RPT"),
                                  &destination, &error))
        << error;
    EXPECT_EQ(destination, dir / "out\\NOTES (2).RPT");
    EXPECT_EQ(ReadFile(dir / "out\\notes.rpt"), "already there");
    EXPECT_EQ(ReadFile(dir / "out\\NOTES (2).RPT"), "moved one");
    EXPECT_TRUE(Conserved(before, TakeSnapshot({dir.path()})));
}

TEST(Win32Move, EveryNameTakenFailsAndKeepsTheSource) {
    TempDir dir;
    WriteFile(dir / "in\\a.rpt", "source");
    for (int n = 1; n <= 9; ++n) {
        const std::string name = n == 1 ? "A.RPT" : "A (" + std::to_string(n) + ").RPT";
        WriteFile(dir / ("out\\" + name), "taken " + std::to_string(n));
    }
    const Snapshot before = TakeSnapshot({dir.path()});
    AnsiString destination, error;
    EXPECT_FALSE(MoveFileNoReplace(dir / "in\\a.rpt", Numbered(dir / "out", "a", ".rpt"),
                                   &destination, &error));
    EXPECT_TRUE(EndsWithReason(error, ERROR_ALREADY_EXISTS)) << error;
    EXPECT_EQ(TakeSnapshot({dir.path()}), before);
}

// A file another program holds open without delete sharing cannot be moved,
// within a volume or to another one; the move fails with the system's reason
// and nothing is lost or copied.
class Win32HeldOpenMove : public ::testing::TestWithParam<bool> {};

TEST_P(Win32HeldOpenMove, FailsWithTheReasonAndLosesNothing) {
    const bool acrossVolumes = GetParam();
    const std::string other = win32_test::OtherVolume();
    if (acrossVolumes && other.empty()) GTEST_SKIP() << "no second volume";
    TempDir source = acrossVolumes ? TempDir(other) : TempDir();
    TempDir target;
    WriteFile(source / "busy.rpt", "being written");
    const Snapshot before = TakeSnapshot({source.path(), target.path()});
    AnsiString destination, error;
    {
        HeldOpen editor(source / "busy.rpt");
        ASSERT_TRUE(editor.ok());
        EXPECT_FALSE(MoveFileNoReplace(source / "busy.rpt", Numbered(target.path(), "busy", ".rpt"),
                                       &destination, &error));
    }
    EXPECT_TRUE(EndsWithReason(error, ERROR_SHARING_VIOLATION)) << error;
    EXPECT_NE(error.find(source / "busy.rpt"), std::string::npos) << error;
    EXPECT_EQ(TakeSnapshot({source.path(), target.path()}), before);
}

INSTANTIATE_TEST_SUITE_P(Volumes, Win32HeldOpenMove, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Across" : "Within"; });

class Win32CrossVolumeMove : public ::testing::Test {
  protected:
    void SetUp() override {
        if (win32_test::OtherVolume().empty()) GTEST_SKIP() << "no second volume";
        source_ = std::make_unique<TempDir>(win32_test::OtherVolume());
    }
    void TearDown() override { SetCopyFaultAfterBytesForTesting(-1); }
    std::string Source(const std::string& name) const { return *source_ / name; }
    Snapshot All() const { return TakeSnapshot({source_->path(), target_.path()}); }

    std::unique_ptr<TempDir> source_;
    TempDir target_;
};

TEST_F(Win32CrossVolumeMove, CopiesContentTimesAndAttributesThenDeletesTheSource) {
    const std::string content(200000, 'x');
    WriteFile(Source("big.rpt"), content);
    // An old modification time, so that a copy that forgot it would show.
    const HANDLE file = CreateFileW(Literal(Source("big.rpt")).c_str(), FILE_WRITE_ATTRIBUTES, 0,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME old{};
    old.dwHighDateTime = 0x01D00000;  // in 2014
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &old));
    CloseHandle(file);
    ASSERT_TRUE(SetFileAttributesW(Literal(Source("big.rpt")).c_str(),
                                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));

    const Snapshot before = All();
    AnsiString destination, error;
    ASSERT_TRUE(MoveFileNoReplace(Source("big.rpt"), Numbered(target_.path(), "big", ".rpt"),
                                  &destination, &error))
        << error;
    EXPECT_EQ(destination, target_ / "big.rpt");
    EXPECT_FALSE(Exists(Source("big.rpt")));
    EXPECT_EQ(ReadFile(destination), content);
    const DWORD attributes = Attributes(destination);
    EXPECT_NE(attributes & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExW(Literal(destination).c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, old.dwHighDateTime);
    EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, old.dwLowDateTime);
    const Snapshot after = All();
    EXPECT_TRUE(Conserved(before, after));
    EXPECT_FALSE(HasPartialCopy(after));
}

TEST_F(Win32CrossVolumeMove, ATakenNameIsNeverReplaced) {
    WriteFile(Source("a.rpt"), "from the other volume");
    WriteFile(target_ / "A.rpt", "already there");
    const Snapshot before = All();
    AnsiString destination, error;
    ASSERT_TRUE(MoveFileNoReplace(Source("a.rpt"), Numbered(target_.path(), "a", ".rpt"),
                                  &destination, &error))
        << error;
    EXPECT_EQ(destination, target_ / "a (2).rpt");
    EXPECT_EQ(ReadFile(target_ / "A.rpt"), "already there");
    const Snapshot after = All();
    EXPECT_TRUE(Conserved(before, after));
    EXPECT_FALSE(HasPartialCopy(after));
}

TEST_F(Win32CrossVolumeMove, AFailedCopyRemovesItselfAndKeepsTheSource) {
    WriteFile(Source("c.rpt"), std::string(100000, 'c'));
    const Snapshot before = All();
    SetCopyFaultAfterBytesForTesting(70000);
    AnsiString destination, error;
    EXPECT_FALSE(MoveFileNoReplace(Source("c.rpt"), Numbered(target_.path(), "c", ".rpt"),
                                   &destination, &error));
    EXPECT_TRUE(EndsWithReason(error, ERROR_IO_DEVICE)) << error;
    EXPECT_EQ(All(), before);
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
    win32_test::MakeFolders(dir / "out");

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
        AnsiString destination;
        ASSERT_TRUE(MoveFileNoReplace(path, Numbered(dir / "out", name, ""), &destination, &error))
            << error;
        EXPECT_EQ(destination, dir / ("out\\" + name));
        EXPECT_EQ(ReadFile(destination), "content of " + name);
        EXPECT_FALSE(Exists(path));
    }
}

TEST(Win32FileServices, ForwardSlashesAreSeparatorsToo) {
    TempDir dir;
    WriteFile(dir / "in\\a.rpt", "a");
    std::string slashed = dir / "in/";
    std::vector<FolderEntry> entries;
    AnsiString error;
    ASSERT_TRUE(ListFolder(slashed, &entries, &error)) << error;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "a.rpt");
    EXPECT_TRUE(IsEnterableFolder(dir / "in/"));
    EXPECT_TRUE(IsSameFile(dir / "in/a.rpt", dir / "in\\a.rpt"));
    EXPECT_EQ(MakeFolder(dir / "made/", &error), MakeFolderResult::kCreated) << error;
    EXPECT_TRUE(win32_test::IsFolder(dir / "made"));
}

TEST(Win32FileServices, SameFileIgnoresLetterCaseButNotContentOrVolume) {
    TempDir dir;
    WriteFile(dir / "Report.rpt", "one");
    WriteFile(dir / "other.rpt", "one");
    EXPECT_TRUE(IsSameFile(dir / "Report.rpt", dir / "REPORT.RPT"));
    EXPECT_FALSE(IsSameFile(dir / "Report.rpt", dir / "other.rpt"));
    EXPECT_FALSE(IsSameFile(dir / "Report.rpt", dir / "missing.rpt"));
    const std::string other = win32_test::OtherVolume();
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
    EXPECT_TRUE(EndsWithReason(error, ERROR_ALREADY_EXISTS)) << error;
    EXPECT_EQ(MakeFolder(dir / "missing\\below", &error), MakeFolderResult::kFailed);
    EXPECT_TRUE(EndsWithReason(error, ERROR_PATH_NOT_FOUND)) << error;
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
    EXPECT_TRUE(EndsWithReason(error, ERROR_FILE_NOT_FOUND)) << error;
    EXPECT_TRUE(FileCanBeOpened(dir / "made", true, &error)) << error;
    EXPECT_EQ(ReadFile(dir / "made"), "");
}

TEST(Win32FileServices, ThePathLimitCountsUtf16Units) {
    TempDir dir;
    const std::string longest = win32_test::PathOfUnits(dir.path(), 259);
    ASSERT_EQ(win32_test::Wide(longest).size(), 259u);
    ASSERT_GT(longest.size(), 259u);
    WriteFile(longest, "fits");
    AnsiString error;
    EXPECT_TRUE(FileCanBeOpened(longest, false, &error)) << error;
    char head[8];
    EXPECT_EQ(ReadFileHead(longest, head, sizeof head), 4);

    const std::string tooLong = win32_test::PathOfUnits(dir.path(), 260);
    WriteFile(tooLong, "too long");
    EXPECT_FALSE(FileCanBeOpened(tooLong, false, &error));
    EXPECT_TRUE(EndsWithReason(error, ERROR_FILENAME_EXCED_RANGE)) << error;
    EXPECT_EQ(ReadFileHead(tooLong, head, sizeof head), -1);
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
