// The Win32 file services on real files: names Windows compares without
// letter case, files another program holds open, copies to another volume,
// names outside any ANSI code page, reserved device names and the path limit
// in UTF-16 units. Error texts are compared by their system error code, not
// by the system's wording.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/file_services.h"
#include "platform/folder_handle.h"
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
using test_support::win32::VolumeFlagsOf;
using test_support::win32::WriteFile;

// The reason part of the message for a system error code: every error text
// ends with it.
std::string Reason(DWORD code) {
    // OsErrorText with an empty path starts with "op(): "; dropping those 6 characters leaves the
    // system's reason for the code, whatever its wording.
    const std::string text = OsErrorText("op", "", static_cast<int>(code));
    return text.substr(std::string("op(): ").size());
}

// The error names `path` and the reason of `code`.
::testing::AssertionResult Names(const AnsiString& error, const std::string& path, DWORD code) {
    // Both conditions must hold: the path appears in parentheses before ": ", and the text ends
    // with the code's reason. The failure message shows both so the reader can compare them.
    if (error.find("(" + path + "): ") != std::string::npos && error.ends_with(Reason(code))) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "error \"" << error << "\" does not name " << path
                                         << " with \"" << Reason(code) << "\"";
}

// Holds a file open the way an editor that is still writing it does.
class HeldOpen {
  public:
    // Opens with read and write access, sharing reading and writing but not deletion. While the
    // file is held it cannot be renamed or deleted, and any open that refuses to share writing
    // meets a sharing violation.
    explicit HeldOpen(const std::string& path)
        : handle_(CreateFileW(Literal(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;
    // Closes the handle only if it opened; ok() lets the test assert on a failed open instead of
    // going on with nothing held.
    ~HeldOpen() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }

  private:
    HANDLE handle_;
};

// What another program meets when it opens `path` for writing: 0 when it may.
DWORD OpenForWritingFails(const std::string& path) {
    // Opens with write access while sharing reading and writing, so it is refused by another
    // handle that does not share writing. On failure GetLastError is read at once, before any
    // other call can overwrite it.
    const HANDLE handle =
        CreateFileW(Literal(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError();
    CloseHandle(handle);
    return 0;
}

// Windows compares names without letter case, so out\notes.rpt takes the name out\NOTES.RPT.
// Nothing may move, and the snapshot must be unchanged.
TEST(Win32Rename, ANameTakenInAnotherLetterCaseIsTaken) {
    TempDir dir;
    WriteFile(dir / "in\\NOTES.RPT", "moved one");
    WriteFile(dir / "out\\notes.rpt", "already there");
    const Snapshot before = TakeSnapshot({dir.path()});
    AnsiString error;
    EXPECT_EQ(RenameNoReplace(dir / "in\\NOTES.RPT", dir / "out\\NOTES.RPT", &error),
              RenameResult::kNameTaken);
    EXPECT_EQ(TakeSnapshot({dir.path()}), before);
    // A name that no entry has, in any letter case, goes through.
    EXPECT_EQ(RenameNoReplace(dir / "in\\NOTES.RPT", dir / "out\\NOTES (2).RPT", &error),
              RenameResult::kDone)
        << error;
    // Compared with Conserved rather than equality, because the file now lies under another name.
    EXPECT_TRUE(Conserved(before, TakeSnapshot({dir.path()})));
}

TEST(Win32Rename, FailuresNameThePathAtFault) {
    TempDir dir;
    WriteFile(dir / "a.rpt", "a");
    const Snapshot before = TakeSnapshot({dir.path()});
    AnsiString error;
    // The destination folder is missing, giving ERROR_PATH_NOT_FOUND named against the
    // destination. Next comes a missing source, giving ERROR_FILE_NOT_FOUND named against the
    // source.
    EXPECT_EQ(RenameNoReplace(dir / "a.rpt", dir / "missing\\a.rpt", &error),
              RenameResult::kFailed);
    EXPECT_TRUE(Names(error, dir / "missing\\a.rpt", ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(RenameNoReplace(dir / "gone.rpt", dir / "b.rpt", &error), RenameResult::kFailed);
    EXPECT_TRUE(Names(error, dir / "gone.rpt", ERROR_FILE_NOT_FOUND));
    {
        // Held without delete sharing, a.rpt cannot be renamed, and the error names the source.
        // The scope closes the handle before the final snapshot.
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
    // Both folders are in the snapshot, so a change on either side would show.
    const Snapshot before = TakeSnapshot({here.path(), there.path()});
    AnsiString error;
    EXPECT_EQ(RenameNoReplace(here / "a.rpt", there / "a.rpt", &error), RenameResult::kOtherVolume);
    EXPECT_EQ(TakeSnapshot({here.path(), there.path()}), before);
}

// The source of a copy to another volume, and the copy.
class Win32CopySource : public ::testing::Test {
  protected:
    // The source folder is made on the second volume so that each copy crosses volumes, and every
    // test skips where there is none. It is held by pointer because it can only be built once that
    // folder is known.
    void SetUp() override {
        const std::string other = OtherFileSystemFolder();
        if (other.empty()) GTEST_SKIP() << "no second volume";
        source_ = std::make_unique<TempDir>(other);
    }
    // -1 turns the injected copy fault off after each test.
    void TearDown() override { SetCopyFaultAfterBytesForTesting(-1); }
    std::string Source(const std::string& name) const { return *source_ / name; }
    // Snapshots both folders together, so a test can compare the whole state before and after.
    Snapshot All() const { return TakeSnapshot({source_->path(), target_.path()}); }

    std::unique_ptr<TempDir> source_;
    TempDir target_;
};

TEST_F(Win32CopySource, CopiesContentTimesAndAttributesAndDeletesAReadOnlySource) {
    const std::string content(200000, 'x');
    WriteFile(Source("big.rpt"), content);
    // FILE_WRITE_ATTRIBUTES is the only access needed to set the file's times.
    const HANDLE file = CreateFileW(Literal(Source("big.rpt")).c_str(), FILE_WRITE_ATTRIBUTES, 0,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME old{};
    old.dwHighDateTime = 0x01D00000;  // in 2014, so that a copy that forgot it shows
    // Only the last-write time is set; the null pointers leave the creation and access times as
    // they are.
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &old));
    CloseHandle(file);
    // Read-only also means the later DeleteSource must remove a file that a plain delete would
    // refuse.
    ASSERT_TRUE(SetFileAttributesW(Literal(Source("big.rpt")).c_str(),
                                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
    const Snapshot before = All();

    CopySource copy;
    AnsiString error;
    ASSERT_TRUE(copy.Open(ByPath(Source("big.rpt")), &error)) << error;
    // The stamp taken at Open carries the source's size, 200000 bytes.
    EXPECT_EQ(copy.Stamp().size, 200000);
    FileStamp created;
    // Starts true so the check below shows that CreateTarget clears it when the name was free.
    bool taken = true;
    ASSERT_TRUE(copy.CreateTarget(ByPath(target_ / ".partial"), &created, &taken, &error)) << error;
    EXPECT_FALSE(taken);
    // The stamp handed back by CreateTarget identifies the file that now stands at .partial.
    EXPECT_TRUE(SameFile(created, StampEntry(target_ / ".partial")));
    ASSERT_TRUE(copy.FillTarget(&error)) << error;
    // An ordinary file loses nothing, so no warning is due.
    EXPECT_EQ(copy.NotKept(), std::vector<AnsiString>());
    EXPECT_EQ(ReadFile(target_ / ".partial"), content);
    const DWORD attributes = Attributes(target_ / ".partial");
    EXPECT_NE(attributes & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(
        GetFileAttributesExW(Literal(target_ / ".partial").c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(CompareFileTime(&data.ftLastWriteTime, &old), 0);
    // Checked after the fill and before the rename and delete: the source must not have changed
    // while it was copied.
    EXPECT_TRUE(copy.Unchanged(&error)) << error;
    // The filled copy is then given its final name without replacing anything already there.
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
        // The editor holds the file with write access, so Open refuses it with a sharing violation
        // named against the source.
        EXPECT_FALSE(copy.Open(ByPath(Source("busy.rpt")), &error));
        EXPECT_TRUE(Names(error, Source("busy.rpt"), ERROR_SHARING_VIOLATION));
    }
    CopySource copy;
    ASSERT_TRUE(copy.Open(ByPath(Source("busy.rpt")), &error)) << error;
    // Now the copy holds the source, and another program's open for writing is refused; the cast
    // matches the DWORD the helper returns.
    EXPECT_EQ(OpenForWritingFails(Source("busy.rpt")), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(copy.Unchanged(&error)) << error;
}

TEST_F(Win32CopySource, ATakenTargetIsTakenInAnyLetterCase) {
    WriteFile(Source("a.rpt"), "a");
    // A.RPT already stands in the target folder, so a.rpt is taken there in any letter case, and
    // the existing file's content stays.
    WriteFile(target_ / "A.RPT", "already there");
    CopySource copy;
    AnsiString error;
    ASSERT_TRUE(copy.Open(ByPath(Source("a.rpt")), &error)) << error;
    FileStamp created;
    bool taken = false;
    EXPECT_FALSE(copy.CreateTarget(ByPath(target_ / "a.rpt"), &created, &taken, &error));
    EXPECT_TRUE(taken);
    EXPECT_EQ(ReadFile(target_ / "A.RPT"), "already there");
}

TEST_F(Win32CopySource, AFailedFillRemovesTheTargetAndKeepsTheSource) {
    WriteFile(Source("c.rpt"), std::string(100000, 'c'));
    const Snapshot before = All();
    // The fault fires after 70000 of the 100000 bytes. The error names the target with
    // ERROR_IO_DEVICE, and the snapshot must equal the earlier one, so the partial target is gone
    // and the source is untouched.
    SetCopyFaultAfterBytesForTesting(70000);
    CopySource copy;
    AnsiString error;
    ASSERT_TRUE(copy.Open(ByPath(Source("c.rpt")), &error)) << error;
    FileStamp created;
    bool taken = false;
    ASSERT_TRUE(copy.CreateTarget(ByPath(target_ / ".partial"), &created, &taken, &error)) << error;
    EXPECT_FALSE(copy.FillTarget(&error));
    EXPECT_TRUE(Names(error, target_ / ".partial", ERROR_IO_DEVICE));
    EXPECT_EQ(All(), before);
}

// What a copy keeps besides the bytes, on a volume that can hold it: the
// source lies on the second volume where there is one, else beside the
// target. The flags of the volumes say what can be asked; where this system
// cannot make the part on the source, the test skips and says so.
class Win32CopyKeeps : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string other = OtherFileSystemFolder();
        // Unlike Win32CopySource, this needs no second volume: without one, the source lies on the
        // target's volume.
        source_ = other.empty() ? std::make_unique<TempDir>() : std::make_unique<TempDir>(other);
    }
    std::string Source(const std::string& name) const { return *source_ / name; }
    // The volume flags both folders share.
    DWORD BothKeep() const {
        // A feature is tested only where both volumes report it, since a copy cannot keep what
        // either side lacks.
        return VolumeFlagsOf(source_->path()) & VolumeFlagsOf(target_.path());
    }
    // Copies Source(name) to the target folder by the steps of a move;
    // answers what the copy did not keep.
    std::vector<AnsiString> Copy(const std::string& name) {
        CopySource copy;
        AnsiString error;
        FileStamp created;
        bool taken = false;
        // Stops at the first failing step. The failure is recorded rather than asserted, so what
        // NotKept reports is still returned.
        if (!copy.Open(ByPath(Source(name)), &error) ||
            !copy.CreateTarget(ByPath(target_ / name), &created, &taken, &error) ||
            !copy.FillTarget(&error)) {
            ADD_FAILURE() << "copy of " << name << ": " << error;
        }
        return copy.NotKept();
    }

    std::unique_ptr<TempDir> source_;
    TempDir target_;
};

TEST_F(Win32CopyKeeps, AlternateDataStreams) {
    // Checked before any stream is written: where streams are not kept, a
    // name with a colon may make a file of its own.
    if ((BothKeep() & FILE_NAMED_STREAMS) == 0) {
        GTEST_SKIP() << "a volume here keeps no alternate data streams (Wine keeps none)";
    }
    const std::string zone = "[ZoneTransfer]\r\nZoneId=3\r\n";
    const std::string big(300000, 's');
    WriteFile(Source("dl.rpt"), "downloaded");
    // A name with a colon addresses a named stream of dl.rpt; one stream is small and one is
    // 300000 bytes.
    WriteFile(Source("dl.rpt:Zone.Identifier"), zone);
    WriteFile(Source("dl.rpt:big"), big);
    // No part may be named as not kept, and each stream must come back with its content.
    EXPECT_EQ(Copy("dl.rpt"), std::vector<AnsiString>());
    EXPECT_EQ(ReadFile(target_ / "dl.rpt"), "downloaded");
    EXPECT_EQ(ReadFile(target_ / "dl.rpt:Zone.Identifier"), zone);
    EXPECT_EQ(ReadFile(target_ / "dl.rpt:big"), big);
}

TEST_F(Win32CopyKeeps, TheSparseStateWithItsHolesUnallocated) {
    if ((BothKeep() & FILE_SUPPORTS_SPARSE_FILES) == 0) {
        GTEST_SKIP() << "a volume here keeps no sparse files (Wine keeps none)";
    }
    // 80 MiB with data at its start and in its middle, a hole at its end.
    constexpr LONGLONG kSize = 80 << 20, kMiddle = 40 << 20, kData = 1 << 16;
    // The constants are 83,886,080, 41,943,040 and 65,536 bytes. With only two 64 KiB blocks of
    // data, a copy that wrote its holes would allocate far more than the 8 MiB checked below.
    const std::string path = Source("sparse.rpt");
    {
        // CREATE_NEW with no sharing: the file must be new, and nothing else can open it while its
        // sparse state is set.
        const HANDLE file = CreateFileW(Literal(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
        // Closes the handle on leaving the block, including when an ASSERT returns early.
        const std::unique_ptr<void, decltype(&CloseHandle)> closer(file, &CloseHandle);
        DWORD done = 0;
        // The sparse state is set before any write, so the ranges that are never written stay
        // holes.
        ASSERT_TRUE(DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &done, nullptr))
            << GetLastError();
        for (const auto& [at, fill] : {std::pair{0LL, 'a'}, std::pair{kMiddle, 'b'}}) {
            const std::string data(kData, fill);
            // Only the low 32 bits of the offset are set; 40 MiB fits in them, so OffsetHigh stays
            // 0 from the zero initialisation.
            OVERLAPPED where{};
            where.Offset = static_cast<DWORD>(at);
            ASSERT_TRUE(::WriteFile(file, data.data(), kData, &done, &where)) << GetLastError();
        }
        FILE_END_OF_FILE_INFO end{};
        end.EndOfFile.QuadPart = kSize;
        // Moving the end of file to 80 MiB without writing leaves a hole from the end of the
        // second block to the end of the file.
        ASSERT_TRUE(SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end));
    }
    // Where the control code is accepted but the file is not marked sparse, there is nothing to
    // test.
    if ((Attributes(path) & FILE_ATTRIBUTE_SPARSE_FILE) == 0) {
        GTEST_SKIP() << "this system did not make the source sparse";
    }
    EXPECT_EQ(Copy("sparse.rpt"), std::vector<AnsiString>());
    const std::string copy = target_ / "sparse.rpt";
    EXPECT_NE(Attributes(copy) & FILE_ATTRIBUTE_SPARSE_FILE, 0u);
    DWORD high = 0;
    const DWORD low = GetCompressedFileSizeW(Literal(copy).c_str(), &high);
    // GetCompressedFileSizeW gives the allocated size in two halves; high shifted left by 32,
    // joined with low, gives the 64-bit count.
    const ULONGLONG allocated = (static_cast<ULONGLONG>(high) << 32) | low;
    EXPECT_LT(allocated, 8u << 20) << "the holes were written";
    std::string expected(kSize, '\0');
    expected.replace(0, kData, kData, 'a');
    expected.replace(kMiddle, kData, kData, 'b');
    // Compared with == so that a mismatch prints a short message instead of two 80 MiB strings.
    EXPECT_TRUE(ReadFile(copy) == expected) << "the content differs";
}

// The DACL of a file or folder as SDDL text, "" when it cannot be read.
std::wstring DaclText(const std::string& path) {
    // READ_CONTROL is the access needed to read the security descriptor, and
    // FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open folders as well as files.
    const HANDLE entry = CreateFileW(Literal(path).c_str(), READ_CONTROL,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (entry == INVALID_HANDLE_VALUE) return L"";
    // A fixed 4096-byte buffer: a descriptor that does not fit makes the read fail, and the answer
    // is then empty.
    std::vector<char> descriptor(4096);
    DWORD needed = 0;
    const bool read = GetKernelObjectSecurity(entry, DACL_SECURITY_INFORMATION, descriptor.data(),
                                              static_cast<DWORD>(descriptor.size()), &needed);
    CloseHandle(entry);
    wchar_t* text = nullptr;
    if (!read ||
        !ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
        return L"";
    }
    std::wstring result = text;
    // The text was allocated by the conversion and is freed with LocalFree once it has been
    // copied.
    LocalFree(text);
    return result;
}

// Gives the file or folder exactly the DACL of the SDDL text, as it stands.
bool SetDaclText(const std::string& path, const std::wstring& sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The text is turned into a descriptor first, so a text that does not parse fails before the
    // file is opened.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        return false;
    }
    const HANDLE entry = CreateFileW(Literal(path).c_str(), WRITE_DAC,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const bool set = entry != INVALID_HANDLE_VALUE &&
                     SetKernelObjectSecurity(entry, DACL_SECURITY_INFORMATION, descriptor);
    if (entry != INVALID_HANDLE_VALUE) CloseHandle(entry);
    // The descriptor is freed on both the success and the failure path.
    LocalFree(descriptor);
    return set;
}

// `dacl` with `aces` put before its first ACE.
std::wstring WithAcesFirst(const std::wstring& dacl, const std::wstring& aces) {
    std::wstring text = dacl;
    // When the DACL has no ACE, find returns npos and min turns that into the end, so "D:AI"
    // becomes "D:AI(A;OICI;FR;;;BG)". When there are ACEs, the new ones go before the first "(".
    text.insert(std::min(text.find(L'('), text.size()), aces);
    return text;
}

// How the source's DACL is made from the one it inherited where it lies,
// and what the copy's must be, from the one a new file in the output folder
// gets there.
struct DaclCase {
    // The case name, which PrintTo and the test name use.
    const char* name;
    // Builds the DACL to give the source from the one it got by inheritance where it lies.
    std::wstring (*source)(const std::wstring& inherited);
    // Derives the copy's expected DACL from the source's DACL and from the one a new file in the
    // output folder gets.
    std::wstring (*copy)(const std::wstring& source, const std::wstring& fresh);
};

// Lets gtest print the parameter by its name rather than as raw bytes.
void PrintTo(const DaclCase& c, std::ostream* os) {
    *os << c.name;
}

class Win32CopyKeepsTheDacl : public Win32CopyKeeps,
                              public ::testing::WithParamInterface<DaclCase> {};

TEST_P(Win32CopyKeepsTheDacl, AsAMoveWithinOneVolumeWould) {
    const DaclCase& c = GetParam();
    if ((BothKeep() & FILE_PERSISTENT_ACLS) == 0) GTEST_SKIP() << "a volume here keeps no ACLs";
    // The output folder passes on an ACE of its own, so that ACEs inherited
    // where the source lies cannot pass for it.
    const std::wstring folder = WithAcesFirst(DaclText(target_.path()), L"(A;OICI;FR;;;BG)");
    // The ACE carries OICI, so files made in the folder inherit it; fresh shows the DACL such a
    // file gets.
    ASSERT_TRUE(SetDaclText(target_.path(), folder));
    WriteFile(target_ / "fresh", "");
    const std::wstring fresh = DaclText(target_ / "fresh");
    WriteFile(Source("acl.rpt"), "acl");
    // The source's DACL is built from the one it inherited where it lies, then read back as the
    // system stored it.
    const std::wstring wanted = c.source(DaclText(Source("acl.rpt")));
    ASSERT_TRUE(SetDaclText(Source("acl.rpt"), wanted));
    const std::wstring source = DaclText(Source("acl.rpt"));
    // A file that inherited the folder's ACE shows it with the ID flag, as "(A;OICIID;FR;;;BG)".
    // Without that ACE, or when the source did not keep its DACL as set, the comparison would test
    // nothing.
    if (source != wanted || fresh.find(L"(A;OICIID;FR;;;BG)") == std::wstring::npos) {
        GTEST_SKIP() << "this system does not keep a DACL as set (Wine makes it from the mode)";
    }
    EXPECT_EQ(Copy("acl.rpt"), std::vector<AnsiString>());
    // The copy must hold exactly the DACL the case derives from the source's DACL and from what a
    // new file in the output folder gets.
    EXPECT_EQ(DaclText(target_ / "acl.rpt"), c.copy(source, fresh));
}

// A source with only inherited ACEs gets what the output folder passes on. Explicit ACEs, a deny
// and an allow, stay ahead of the output folder's inherited ones. A protected DACL, marked P, is
// kept as it stands.
INSTANTIATE_TEST_SUITE_P(
    Dacls, Win32CopyKeepsTheDacl,
    ::testing::Values(
        DaclCase{"InheritedOnlyFollowsTheOutputFolder",
                 [](const std::wstring& inherited) { return inherited; },
                 [](const std::wstring&, const std::wstring& fresh) { return fresh; }},
        DaclCase{"ExplicitAcesComeFirstOverTheOutputFoldersOwn",
                 [](const std::wstring& inherited) {
                     return WithAcesFirst(inherited, L"(D;;FW;;;BG)(A;;FR;;;NS)");
                 },
                 [](const std::wstring&, const std::wstring& fresh) {
                     return WithAcesFirst(fresh, L"(D;;FW;;;BG)(A;;FR;;;NS)");
                 }},
        DaclCase{"AProtectedDaclIsKeptWhole",
                 [](const std::wstring&) { return std::wstring(L"D:P(A;;FA;;;AU)(A;;FR;;;WD)"); },
                 [](const std::wstring& source, const std::wstring&) { return source; }}),
    [](const auto& info) { return std::string(info.param.name); });

// The owner of a file as SDDL text ("O:BA"), "" when it cannot be read.
std::wstring OwnerText(const std::string& path) {
    // Opened without FILE_FLAG_BACKUP_SEMANTICS, so this reaches files only; otherwise it reads
    // owner information the way DaclText reads the DACL.
    const HANDLE entry = CreateFileW(Literal(path).c_str(), READ_CONTROL,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    if (entry == INVALID_HANDLE_VALUE) return L"";
    std::vector<char> descriptor(4096);
    DWORD needed = 0;
    const bool read = GetKernelObjectSecurity(entry, OWNER_SECURITY_INFORMATION, descriptor.data(),
                                              static_cast<DWORD>(descriptor.size()), &needed);
    CloseHandle(entry);
    wchar_t* text = nullptr;
    if (!read ||
        !ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor.data(), SDDL_REVISION_1, OWNER_SECURITY_INFORMATION, &text, nullptr)) {
        return L"";
    }
    std::wstring result = text;
    LocalFree(text);
    return result;
}

// A source owned by the Administrators group (which an elevated process may
// give a file) is copied with that owner, or the copy says it is not kept:
// the owner is never lost without a word.
TEST_F(Win32CopyKeeps, TheOwnerOrSaysItIsNot) {
    WriteFile(Source("owned.rpt"), "owned");
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BA", SDDL_REVISION_1,
                                                                     &descriptor, nullptr));
    // WRITE_OWNER is the access needed to change the owner; whether BA may be set depends on the
    // process's rights, hence the skip below.
    const HANDLE file = CreateFileW(Literal(Source("owned.rpt")).c_str(), WRITE_OWNER, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    const bool set = file != INVALID_HANDLE_VALUE &&
                     SetKernelObjectSecurity(file, OWNER_SECURITY_INFORMATION, descriptor);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    LocalFree(descriptor);
    // Both the call and the owner read back must agree before the test goes on.
    if (!set || OwnerText(Source("owned.rpt")) != L"O:BA") {
        GTEST_SKIP() << "this process cannot give a file the Administrators group as its owner";
    }
    const std::vector<AnsiString> notKept = Copy("owned.rpt");
    // Either outcome passes, but it must match what the copy says: if the owner is not named as
    // lost it must be BA, and if it is named it must not be.
    if (std::find(notKept.begin(), notKept.end(), "the owner") == notKept.end()) {
        EXPECT_EQ(OwnerText(target_ / "owned.rpt"), L"O:BA");
    } else {
        EXPECT_NE(OwnerText(target_ / "owned.rpt"), L"O:BA") << "kept, yet named as not kept";
    }
}

TEST(Win32RemoveEntry, RemovesReadOnlyFilesButNeverFolders) {
    TempDir dir;
    WriteFile(dir / "ro.rpt", "read-only");
    // A read-only file, which a plain delete would refuse; RemoveEntry must remove it anyway.
    ASSERT_TRUE(SetFileAttributesW(Literal(dir / "ro.rpt").c_str(), FILE_ATTRIBUTE_READONLY));
    MakeFolders(dir / "folder");
    AnsiString error;
    EXPECT_TRUE(RemoveEntry(dir / "ro.rpt", &error)) << error;
    EXPECT_FALSE(Exists(dir / "ro.rpt"));
    // A folder is refused even when empty, and it stays in place.
    EXPECT_FALSE(RemoveEntry(dir / "folder", &error));
    EXPECT_TRUE(IsFolder(dir / "folder"));
    EXPECT_FALSE(RemoveEntry(dir / "missing", &error));
    EXPECT_TRUE(Names(error, dir / "missing", ERROR_FILE_NOT_FOUND));
    // Syncing the folder after the removal must succeed.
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
    // Each file holds "content of " plus its name, well under 64 bytes, so the head read below
    // gets all of it.
    for (const std::string& name : names) WriteFile(dir / ("in\\" + name), "content of " + name);
    // A subfolder is listed too, so the test checks that it alone is marked as a folder.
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
    // Both lists are sorted, so the listing order does not matter.
    std::sort(expected.begin(), expected.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);

    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string path = dir / ("in\\" + name);
        char head[64];
        const FileHead read = ReadFileHead(path, head, sizeof head);
        EXPECT_EQ(read.status, HeadStatus::kRead);
        EXPECT_EQ(std::string(head, read.size), "content of " + name);
        EXPECT_TRUE(FileCanBeOpened(path, false, &error)) << error;
        EXPECT_TRUE(StampEntry(path).exists);
        // Each file is renamed into out, which must work for these names as for any other.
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
    // A trailing forward slash must be accepted as well.
    ASSERT_TRUE(ListFolder(dir / "in/", &entries, &error)) << error;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "a.rpt");
    EXPECT_TRUE(IsEnterableFolder(dir / "in/"));
    // A forward and a back slash reach the same file.
    EXPECT_TRUE(IsSameFile(dir / "in/a.rpt", dir / "in\\a.rpt"));
    EXPECT_EQ(MakeFolder(dir / "made/", &error), MakeFolderResult::kCreated) << error;
    EXPECT_TRUE(IsFolder(dir / "made"));
}

TEST(Win32FileServices, SameFileIgnoresLetterCaseButNotVolumes) {
    TempDir dir;
    WriteFile(dir / "Report.rpt", "one");
    WriteFile(dir / "other.rpt", "one");
    // Only the letter case differs, so it is the same file; other.rpt has equal content but is
    // another file.
    EXPECT_TRUE(IsSameFile(dir / "Report.rpt", dir / "REPORT.RPT"));
    EXPECT_FALSE(IsSameFile(dir / "Report.rpt", dir / "other.rpt"));
    EXPECT_FALSE(IsSameFile(dir / "Report.rpt", dir / "missing.rpt"));
    const std::string other = OtherFileSystemFolder();
    if (other.empty()) return;
    TempDir elsewhere(other);
    WriteFile(elsewhere / "Report.rpt", "one");
    // The same name and content on another volume is still another file.
    EXPECT_FALSE(IsSameFile(dir / "Report.rpt", elsewhere / "Report.rpt"));
}

TEST(Win32FileServices, MakeFolderTellsCreatedFromPresentFromFailed) {
    TempDir dir;
    WriteFile(dir / "file", "f");
    AnsiString error;
    EXPECT_EQ(MakeFolder(dir / "new", &error), MakeFolderResult::kCreated);
    // NEW differs from new only in letter case, so the folder is already there.
    EXPECT_EQ(MakeFolder(dir / "NEW", &error), MakeFolderResult::kAlreadyThere);
    EXPECT_EQ(MakeFolder(dir / "file", &error), MakeFolderResult::kFailed);
    // Making a folder where a file stands fails with ERROR_ALREADY_EXISTS and leaves the file as
    // it was; a missing parent fails with ERROR_PATH_NOT_FOUND.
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
    const FileHead folder = ReadFileHead(dir.path(), head, sizeof head);
    EXPECT_EQ(folder.status, HeadStatus::kNotAFile);
    // A folder read for its head answers kNotAFile with nothing read.
    EXPECT_EQ(folder.size, 0u);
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
    // 259 UTF-16 units is the most a plain Win32 path may hold, since MAX_PATH is 260 including
    // the terminating NUL. The UTF-8 form is longer than 259 bytes, so a limit counted in bytes
    // would refuse this path.
    const std::string longest = PathOfUnits(dir.path(), 259);
    ASSERT_EQ(test_support::win32::Wide(longest).size(), 259u);
    ASSERT_GT(longest.size(), 259u);
    WriteFile(longest, "fits");
    AnsiString error;
    EXPECT_TRUE(FileCanBeOpened(longest, false, &error)) << error;
    char head[8];
    const FileHead fits = ReadFileHead(longest, head, sizeof head);
    EXPECT_EQ(fits.status, HeadStatus::kRead);
    EXPECT_EQ(fits.size, 4u);

    // One unit more is refused by each service, with ERROR_FILENAME_EXCED_RANGE.
    const std::string tooLong = PathOfUnits(dir.path(), 260);
    WriteFile(tooLong, "too long");
    EXPECT_FALSE(FileCanBeOpened(tooLong, false, &error));
    EXPECT_TRUE(Names(error, tooLong, ERROR_FILENAME_EXCED_RANGE));
    const FileHead refused = ReadFileHead(tooLong, head, sizeof head);
    EXPECT_EQ(refused.status, HeadStatus::kCannotOpen);
    EXPECT_EQ(refused.code, static_cast<int>(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_FALSE(StampEntry(tooLong).exists);
    // The test helper still reads the file, so it exists, and the refusal comes only from the
    // length of its path.
    EXPECT_EQ(ReadFile(tooLong), "too long");
}

// How another program holds the file while its head is read, and what the
// read must answer: a file held without read sharing or with its bytes locked
// was not looked at, which is not the same as a file that is no report.
struct HeldCase {
    const char* name;
    DWORD access;
    DWORD share;
    DWORD lockFlags;  // LockFileEx flags for the first bytes; ~0u: no lock
    // The answer the head read must give; code is 0 where the read succeeds.
    HeadStatus status;
    DWORD code;
};

void PrintTo(const HeldCase& c, std::ostream* os) {
    *os << c.name;
}

// True when a plain second handle reads the locked head of `path`: Windows
// refuses that, Wine lets it through.
bool ReadsPastALock(const std::string& path) {
    // Reads one byte through a second handle that shares reading and writing. It is true only when
    // that byte arrives, and false also when the open fails.
    const HANDLE other =
        CreateFileW(Literal(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (other == INVALID_HANDLE_VALUE) return false;
    char byte;
    DWORD got = 0;
    const bool read = ::ReadFile(other, &byte, 1, &got, nullptr) && got == 1;
    CloseHandle(other);
    return read;
}

class Win32ReadFileHeadWhileHeld : public ::testing::TestWithParam<HeldCase> {};

TEST_P(Win32ReadFileHeadWhileHeld, AnswersWhetherTheFileWasRead) {
    const HeldCase& c = GetParam();
    TempDir dir;
    const std::string path = dir / "held.rpt";
    WriteFile(path, "0123456789");
    // The folder is opened before the file is held, and its handle is handed to folder, which
    // keeps it for the by-name reads below.
    OwnedFolder folder;
    {
        FolderHandle opened;
        AnsiString error;
        ASSERT_TRUE(OpenFolder(dir.path(), FolderAccess::kLookUp, &opened, &error)) << error;
        folder.Reset(opened);
    }
    {
        const HANDLE holder = CreateFileW(Literal(path).c_str(), c.access, c.share, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE) << GetLastError();
        const std::unique_ptr<void, decltype(&CloseHandle)> closer(holder, &CloseHandle);
        if (c.lockFlags != ~0u) {
            OVERLAPPED at{};
            // Locks the first 4 bytes; LOCKFILE_FAIL_IMMEDIATELY makes the call fail rather than
            // wait.
            ASSERT_TRUE(LockFileEx(holder, c.lockFlags | LOCKFILE_FAIL_IMMEDIATELY, 0, 4, 0, &at))
                << GetLastError();
            // Only cases that expect a refusal skip where locks are not enforced on reads; a case
            // that expects kRead still runs.
            if (c.status != HeadStatus::kRead && ReadsPastALock(path)) {
                GTEST_SKIP() << "this system does not enforce byte-range locks on reads";
            }
        }
        // The read by path and the read by name in the held folder must give the same answer.
        for (const bool byName : {false, true}) {
            SCOPED_TRACE(byName ? "by its name in the held folder" : "by its path");
            char head[16] = {};
            const FileHead read = byName
                                      ? ReadFileHeadAt(folder.get(), "held.rpt", head, sizeof head)
                                      : ReadFileHead(path, head, sizeof head);
            EXPECT_EQ(read.status, c.status);
            EXPECT_EQ(read.code, static_cast<int>(c.code));
            if (c.status == HeadStatus::kRead) {
                EXPECT_EQ(std::string(head, read.size), "0123456789");
            }
        }
    }
    // After the holder is closed the file is read back whole, so no case changed it.
    EXPECT_EQ(ReadFile(path), "0123456789");
}

// Without read sharing, the read is refused as kNotNow with a sharing violation, and a writer that
// shares reading lets it through. An exclusive lock on the head refuses it with a lock violation;
// a shared lock does not.
INSTANTIATE_TEST_SUITE_P(
    Holders, Win32ReadFileHeadWhileHeld,
    ::testing::Values(HeldCase{"NoSharing", GENERIC_READ, 0, ~0u, HeadStatus::kNotNow,
                               ERROR_SHARING_VIOLATION},
                      HeldCase{"WriterSharingOnlyWriting", GENERIC_WRITE, FILE_SHARE_WRITE, ~0u,
                               HeadStatus::kNotNow, ERROR_SHARING_VIOLATION},
                      HeldCase{"WriterSharingReading", GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, ~0u, HeadStatus::kRead, 0},
                      HeldCase{"ExclusiveLockOnTheHead", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, LOCKFILE_EXCLUSIVE_LOCK,
                               HeadStatus::kNotNow, ERROR_LOCK_VIOLATION},
                      HeldCase{"SharedLockOnTheHead", GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, 0, HeadStatus::kRead, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs `read` on a thread of its own and answers what it gave, or nullopt
// when it has not returned within seconds: a read that blocks is a hang the
// test must report, not share. A thread that never returns is left behind.
std::optional<FileHead> WithinSeconds(std::function<FileHead()> read) {
    // The promise is shared with the thread, so it stays alive for the set_value of a thread that
    // is still running after this function gives up.
    auto result = std::make_shared<std::promise<FileHead>>();
    std::future<FileHead> answer = result->get_future();
    std::thread([result, read = std::move(read)] { result->set_value(read()); }).detach();
    // Waits ten seconds; a thread still waiting then is left detached.
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return std::nullopt;
    return answer.get();
}

TEST(Win32ReadFileHead, DevicesAndPipesAreNotFilesAndAreNeverRead) {
    const std::optional<FileHead> nul = WithinSeconds([] {
        char head[16];
        // \\.\NUL is the null device, not a file on disk, so its head must not be read.
        return ReadFileHead("\\\\.\\NUL", head, sizeof head);
    });
    ASSERT_TRUE(nul.has_value()) << "reading \\\\.\\NUL did not return";
    EXPECT_EQ(nul->status, HeadStatus::kNotAFile);

    // A pipe nobody writes to: reading it would wait for ever.
    const std::string name =
        "\\\\.\\pipe\\rptscan-head-" + std::to_string(GetCurrentProcessId()) + ".rpt";
    // The process id in the name keeps this pipe apart from one made by another test process
    // running at the same time. The pipe has one instance with 64-byte buffers, and no client ever
    // writes to it.
    const HANDLE server =
        CreateNamedPipeW(test_support::win32::Wide(name).c_str(), PIPE_ACCESS_DUPLEX,
                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 64, 64, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE) << GetLastError();
    // Closes the server when the test ends, after the read has returned or been given up.
    const std::unique_ptr<void, decltype(&CloseHandle)> closer(server, &CloseHandle);
    const std::optional<FileHead> pipe = WithinSeconds([name] {
        char head[16];
        return ReadFileHead(name, head, sizeof head);
    });
    ASSERT_TRUE(pipe.has_value()) << "reading the pipe " << name << " did not return";
    EXPECT_EQ(pipe->status, HeadStatus::kNotAFile);
    EXPECT_EQ(pipe->size, 0u);
}

TEST(Win32ReadFileHead, ReadsOnToTheBufferOrTheEndAndSaysWhyNot) {
    TempDir dir;
    std::string big(100000, 'x');
    big[0] = 'H';
    WriteFile(dir / "big.rpt", big);
    WriteFile(dir / "short.rpt", "HEAD");
    std::vector<char> buffer(70000);
    FileHead read = ReadFileHead(dir / "big.rpt", buffer.data(), buffer.size());
    EXPECT_EQ(read.status, HeadStatus::kRead);
    // The 70000-byte buffer is smaller than the 100000-byte file, so the read stops at the buffer
    // and the size equals 70000.
    EXPECT_EQ(read.size, buffer.size());
    EXPECT_EQ(std::string(buffer.data(), read.size), big.substr(0, buffer.size()));
    // A 4-byte file ends before the buffer does, and the read still counts as kRead.
    read = ReadFileHead(dir / "short.rpt", buffer.data(), buffer.size());
    EXPECT_EQ(read.status, HeadStatus::kRead);
    EXPECT_EQ(std::string(buffer.data(), read.size), "HEAD");

    read = ReadFileHead(dir / "missing.rpt", buffer.data(), buffer.size());
    EXPECT_EQ(read.status, HeadStatus::kCannotOpen);
    EXPECT_EQ(read.code, static_cast<int>(ERROR_FILE_NOT_FOUND));
    // A missing folder on the way gives ERROR_PATH_NOT_FOUND; a missing file in a folder that
    // exists gives ERROR_FILE_NOT_FOUND.
    read = ReadFileHead(dir / "no\\such\\folder.rpt", buffer.data(), buffer.size());
    EXPECT_EQ(read.status, HeadStatus::kCannotOpen);
    EXPECT_EQ(read.code, static_cast<int>(ERROR_PATH_NOT_FOUND));

    // By name in a held folder: a file, a folder named like a report, none.
    test_support::win32::MakeFolders(dir / "folder.rpt");
    FolderHandle opened;
    AnsiString error;
    ASSERT_TRUE(OpenFolder(dir.path(), FolderAccess::kLookUp, &opened, &error)) << error;
    // The folder handle is owned by held for the rest of the test.
    const OwnedFolder held(opened);
    read = ReadFileHeadAt(held.get(), "short.rpt", buffer.data(), buffer.size());
    EXPECT_EQ(read.status, HeadStatus::kRead);
    EXPECT_EQ(std::string(buffer.data(), read.size), "HEAD");
    // A folder whose name looks like a report is still kNotAFile.
    EXPECT_EQ(ReadFileHeadAt(held.get(), "folder.rpt", buffer.data(), buffer.size()).status,
              HeadStatus::kNotAFile);
    read = ReadFileHeadAt(held.get(), "missing.rpt", buffer.data(), buffer.size());
    EXPECT_EQ(read.status, HeadStatus::kCannotOpen);
    EXPECT_EQ(read.code, static_cast<int>(ERROR_FILE_NOT_FOUND));
}

TEST(Win32OsError, OneLineWithoutTheSystemsFullStop) {
    const AnsiString text = OsErrorText("CreateFile", "C:\\x.rpt", ERROR_FILE_NOT_FOUND);
    // The text starts with the call and the path in parentheses, followed by a reason that is not
    // empty.
    EXPECT_TRUE(text.starts_with("CreateFile(C:\\x.rpt): ")) << text;
    EXPECT_GT(text.size(), std::string("CreateFile(C:\\x.rpt): ").size());
    // The system's message may carry a line break and end with a full stop; neither may remain.
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_FALSE(text.ends_with(".")) << text;
    // Different codes must give different reasons, or Names could not tell them apart.
    EXPECT_NE(Reason(ERROR_FILE_NOT_FOUND), Reason(ERROR_SHARING_VIOLATION));
}

// The reasons a read fails, sorted into what lasts and what may pass: a
// lasting one makes a file "not a report", a passing one leaves it unchecked.
struct KindCase {
    const char* name;
    DWORD code;
    ErrorKind kind;
};

void PrintTo(const KindCase& c, std::ostream* os) {
    *os << c.name;
}

class Win32ErrorKind : public ::testing::TestWithParam<KindCase> {};

// ErrorKindOf takes the code as an int, hence the cast.
TEST_P(Win32ErrorKind, SortsTheCode) {
    EXPECT_EQ(ErrorKindOf(static_cast<int>(GetParam().code)), GetParam().kind);
}

// A missing file or path, denied access, a name that is too long and an invalid name are lasting.
// Sharing and lock violations, lost network names and paths, an invalid file and low memory may
// pass. Too many open files is a kind of its own, kOutOfHandles.
INSTANTIATE_TEST_SUITE_P(
    Codes, Win32ErrorKind,
    ::testing::Values(
        KindCase{"FileNotFound", ERROR_FILE_NOT_FOUND, ErrorKind::kLasting},
        KindCase{"PathNotFound", ERROR_PATH_NOT_FOUND, ErrorKind::kLasting},
        KindCase{"AccessDenied", ERROR_ACCESS_DENIED, ErrorKind::kLasting},
        KindCase{"NameTooLong", ERROR_FILENAME_EXCED_RANGE, ErrorKind::kLasting},
        KindCase{"InvalidName", ERROR_INVALID_NAME, ErrorKind::kLasting},
        KindCase{"SharingViolation", ERROR_SHARING_VIOLATION, ErrorKind::kOfTheMoment},
        KindCase{"LockViolation", ERROR_LOCK_VIOLATION, ErrorKind::kOfTheMoment},
        KindCase{"NetworkNameDeleted", ERROR_NETNAME_DELETED, ErrorKind::kOfTheMoment},
        KindCase{"BadNetworkPath", ERROR_BAD_NETPATH, ErrorKind::kOfTheMoment},
        KindCase{"StaleFile", ERROR_FILE_INVALID, ErrorKind::kOfTheMoment},
        KindCase{"NoMemory", ERROR_NOT_ENOUGH_MEMORY, ErrorKind::kOfTheMoment},
        KindCase{"TooManyOpenFiles", ERROR_TOO_MANY_OPEN_FILES, ErrorKind::kOutOfHandles}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
