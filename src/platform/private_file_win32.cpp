/*
 * Does the same work with handles and access lists: the state folder is "rptscan" in the local
 * application data folder, made with an owner-only security descriptor, and each folder or file
 * opened is judged on its own handle for kind, reparse point, link count, owner and write-capable
 * entries in its access list. Files are opened by name relative to the held folder through
 * OpenRelative, letting others read but not write while open; handle_ stores the HANDLE as an
 * integer. Reads and appends give their offsets in an OVERLAPPED, and a rename replaces an entry
 * through NtSetInformationFile relative to the folder handle.
 */
#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>
#include <winternl.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/os_error.h"
#include "platform/path.h"
#include "platform/private_file.h"
#include "platform/utf16.h"
#include "platform/win32_io.h"

namespace {

// The DWORD code is passed as int, the form OsErrorText takes.
bool Fail(AnsiString* error, const char* op, const AnsiString& path, DWORD code) {
    if (error) *error = OsErrorText(op, path, static_cast<int>(code));
    return false;
}

// handle_ and FolderHandle hold a HANDLE as an integer; this turns it back.
HANDLE AsHandle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// The token's user and the owner it gives new objects (an elevated
// administrator's files may belong to the Administrators group).
struct Account {
    // Raw TOKEN_USER and TOKEN_OWNER buffers as GetTokenInformation fills them; User() and Owner()
    // point inside them, so they are valid only after ThisAccount succeeded and while the Account
    // lives.
    std::vector<char> user;
    std::vector<char> owner;
    PSID User() const { return reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid; }
    PSID Owner() const { return reinterpret_cast<const TOKEN_OWNER*>(owner.data())->Owner; }
};

// The first call has no buffer and only reports the size needed; a size of 0 means the query
// itself failed.
bool TokenInfo(HANDLE token, TOKEN_INFORMATION_CLASS kind, std::vector<char>* out) {
    DWORD size = 0;
    GetTokenInformation(token, kind, nullptr, 0, &size);
    if (size == 0) return false;
    out->resize(size);
    return GetTokenInformation(token, kind, out->data(), size, &size) != 0;
}

bool ThisAccount(Account* account) {
    HANDLE token = nullptr;
    // The token is closed on every path once it is open.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    const bool ok = TokenInfo(token, TokenUser, &account->user) &&
                    TokenInfo(token, TokenOwner, &account->owner);
    CloseHandle(token);
    return ok;
}

// The accounts besides this one that may write the account's files: the
// system and the administrators, who may anyway.
bool IsTrustedWriter(PSID sid, const Account& account) {
    // The account itself, its token's default owner, and the listed well-known accounts count as
    // allowed writers.
    if (EqualSid(sid, account.User()) || EqualSid(sid, account.Owner())) return true;
    for (const WELL_KNOWN_SID_TYPE trusted : {WinLocalSystemSid, WinBuiltinAdministratorsSid,
                                              WinCreatorOwnerSid, WinCreatorOwnerRightsSid}) {
        if (IsWellKnownSid(sid, trusted)) return true;
    }
    return false;
}

// True when the access list lets anyone else write, delete or take over
// the file or folder; no list at all lets everyone.
bool OthersMayWrite(PACL dacl, const Account& account) {
    // A null access list grants everyone full access.
    if (dacl == nullptr) return true;
    constexpr ACCESS_MASK kWriting = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                     FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE |
                                     WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
    // Only allow entries are weighed; deny entries only take access away, so skipping them can
    // only overstate what others may do.
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        // An entry that cannot be read counts as one that lets others write.
        if (!GetAce(dacl, i, &ace)) return true;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        // An entry granting Users FILE_READ_DATA and SYNCHRONIZE has no bit of kWriting and is
        // passed over; one granting them FILE_APPEND_DATA fails the check.
        if ((allowed->Mask & kWriting) == 0) continue;
        // The SID is stored inside the entry, starting at SidStart.
        const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if (!IsTrustedWriter(sid, account)) return true;
    }
    return false;
}

// Why the open file (or folder) cannot be trusted, or null.
const char* Untrusted(HANDLE file, bool folder) {
    BY_HANDLE_FILE_INFORMATION info;
    // GetFileType sets pipes and character devices apart from files and folders on disk.
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info)) {
        return folder ? "not a folder" : "not a regular file";
    }
    // Handles here are opened with FILE_FLAG_OPEN_REPARSE_POINT, so a link or junction is itself
    // the object held and shows this attribute.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return "a symbolic link or junction";
    }
    const bool isFolder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (isFolder != folder) return folder ? "not a folder" : "not a regular file";
    if (!folder && info.nNumberOfLinks != 1) return "it has more than one name (a hard link)";
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // owner and dacl point into descriptor, which is freed once after both are used.
    if (GetSecurityInfo(file, SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return "its owner cannot be read";
    }
    Account account;
    const char* why = nullptr;
    // If the token cannot be read, the owner is taken as foreign. An elevated administrator's
    // files may be owned by the token's default owner rather than its user.
    if (!ThisAccount(&account) ||
        !(EqualSid(owner, account.User()) || EqualSid(owner, account.Owner()))) {
        why = "owned by another account";
    } else if (OthersMayWrite(dacl, account)) {
        why = "others may write it";
    }
    LocalFree(descriptor);
    return why;
}

// A security descriptor that gives the account alone full access, inherited
// by what is made inside; null when it cannot be built.
struct OwnerOnly {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_ATTRIBUTES attributes{};
    OwnerOnly() {
        Account account;
        LPWSTR sid = nullptr;
        if (!ThisAccount(&account) || !ConvertSidToStringSidW(account.User(), &sid)) return;
        // An SDDL text: a protected access list ("D:P"), so the parent's inheritable entries are
        // not added, with one allow entry ("A") giving all file access ("FA") to the user's SID,
        // inherited by files and folders made inside ("OICI").
        const std::wstring text = std::wstring(L"D:P(A;OICI;FA;;;") + sid + L")";
        LocalFree(sid);
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                                  &descriptor, nullptr)) {
            // The descriptor stays null, so get() answers null and the folder is made with default
            // security.
            descriptor = nullptr;
            return;
        }
        attributes.nLength = sizeof attributes;
        attributes.lpSecurityDescriptor = descriptor;
    }
    ~OwnerOnly() {
        if (descriptor) LocalFree(descriptor);
    }
    SECURITY_ATTRIBUTES* get() { return descriptor ? &attributes : nullptr; }
};

}  // namespace

PrivateResult OpenStateFolder(bool create, OwnedFolder* folder, AnsiString* path,
                              AnsiString* error) {
    PWSTR known = nullptr;
    // The buffer is freed here as well, since the call may fail after allocating it.
    if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known))) {
        if (known) CoTaskMemFree(known);
        if (error) *error = "SHGetKnownFolderPath(LocalAppData): the folder is unknown";
        return PrivateResult::kFailed;
    }
    // Only this last folder is made; the local application data folder must already exist, else
    // CreateDirectoryW fails and the error is reported.
    const std::wstring wide = std::wstring(known) + L"\\rptscan";
    CoTaskMemFree(known);
    const AnsiString text = WideToUtf8(wide);
    if (create) {
        OwnerOnly owner;
        // An existing folder is used as it is, and its owner and access list are judged by
        // Untrusted below, since the owner-only descriptor applies only to a folder made now.
        const DWORD code = CreateDirectoryW(wide.c_str(), owner.get()) ? 0 : GetLastError();
        if (code != 0 && code != ERROR_ALREADY_EXISTS) {
            Fail(error, "CreateDirectory", text, code);
            return PrivateResult::kFailed;
        }
    }
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder;
    // FILE_FLAG_OPEN_REPARSE_POINT holds a link itself so Untrusted refuses it; READ_CONTROL lets
    // GetSecurityInfo read the owner through this handle.
    Handle held(CreateFileW(wide.c_str(), GENERIC_READ | READ_CONTROL,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!held.valid()) {
        const DWORD code = GetLastError();
        // A missing folder is kMissing only when the caller did not ask to make it.
        if (!create && (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)) {
            return PrivateResult::kMissing;
        }
        Fail(error, "CreateFile", text, code);
        return PrivateResult::kFailed;
    }
    if (const char* why = Untrusted(held.get(), true)) {
        if (error) *error = "CreateFile(" + text + "): " + why;
        return PrivateResult::kFailed;
    }
    folder->Reset(reinterpret_cast<FolderHandle>(held.Release()));
    *path = WithSeparator(text);
    return PrivateResult::kOpened;
}

PrivateFile::~PrivateFile() {
    Close();
}

PrivateResult PrivateFile::Open(FolderHandle folder, const AnsiString& name, const AnsiString& path,
                                Mode mode, AnsiString* error) {
    Close();
    path_ = path;
    // READ_CONTROL lets Untrusted read the owner and access list through this same handle.
    DWORD access = GENERIC_READ | READ_CONTROL;
    if (mode != Mode::kRead) access |= GENERIC_WRITE;
    // kRead and kWrite open existing files, kCreateNew fails on a taken name, and kOpenOrCreate
    // opens or makes.
    DWORD disposition = OPEN_EXISTING;
    if (mode == Mode::kCreateNew) disposition = CREATE_NEW;
    if (mode == Mode::kOpenOrCreate) disposition = OPEN_ALWAYS;
    DWORD code = 0;
    // Others may read; nobody else may write while it is open.
    Handle file = OpenRelative(AsHandle(folder), Utf8ToWide(name), access,
                               FILE_SHARE_READ | FILE_SHARE_DELETE, disposition,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, &code);
    if (!file.valid()) {
        // A missing name answers kMissing in every mode; a taken name only for kCreateNew.
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
            (mode == Mode::kCreateNew &&
             (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS))) {
            return PrivateResult::kMissing;
        }
        Fail(error, "CreateFile", path, code);
        return PrivateResult::kFailed;
    }
    // A new file gets no descriptor of its own here, so its access list comes from the folder's
    // inheritable entries. On refusal the destructor of file closes the handle.
    if (const char* why = Untrusted(file.get(), false)) {
        if (error) *error = "CreateFile(" + path + "): " + why;
        return PrivateResult::kFailed;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file.Release());
    return PrivateResult::kOpened;
}

FileStamp PrivateFile::Stamp() const {
    if (handle_ == kClosed) return {};
    return StampOf(AsHandle(handle_));
}

bool PrivateFile::ReadAt(std::int64_t offset, char* buffer, std::size_t size, std::size_t* got,
                         AnsiString* error) {
    OVERLAPPED at{};
    // The 64-bit offset splits into halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    // ReadFile takes a DWORD length, so larger requests are capped and *got may be less than size:
    // 5 GiB asks for 0x10000000 bytes.
    const DWORD want = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
    if (!ReadFile(AsHandle(handle_), buffer, want, &read, &at)) {
        const DWORD code = GetLastError();
        // A read at or past the end may fail with ERROR_HANDLE_EOF; that is answered as 0 bytes
        // read.
        if (code != ERROR_HANDLE_EOF) return Fail(error, "ReadFile", path_, code);
        read = 0;
    }
    *got = read;
    return true;
}

bool PrivateFile::Append(const AnsiString& text, AnsiString* error) {
    // Writing at the offset 0xFFFFFFFF:FFFFFFFF appends.
    OVERLAPPED atEnd{};
    atEnd.Offset = 0xFFFFFFFF;
    atEnd.OffsetHigh = 0xFFFFFFFF;
    DWORD done = 0;
    if (!WriteFile(AsHandle(handle_), text.data(), static_cast<DWORD>(text.size()), &done,
                   &atEnd)) {
        return Fail(error, "WriteFile", path_, GetLastError());
    }
    // A write that succeeded but wrote fewer bytes than given is reported as a write fault.
    if (done != text.size()) return Fail(error, "WriteFile", path_, ERROR_WRITE_FAULT);
    return true;
}

bool PrivateFile::Sync(AnsiString* error) {
    // FlushFileBuffers flushes the file's data and its metadata.
    if (!FlushFileBuffers(AsHandle(handle_))) {
        return Fail(error, "FlushFileBuffers", path_, GetLastError());
    }
    return true;
}

void PrivateFile::Close() {
    if (handle_ != kClosed) CloseHandle(AsHandle(handle_));
    handle_ = kClosed;
}

bool ReplaceEntryIn(FolderHandle folder, const AnsiString& from, const AnsiString& to,
                    const AnsiString& path, AnsiString* error) {
    DWORD code = 0;
    // DELETE is the access a rename needs; FILE_FLAG_OPEN_REPARSE_POINT renames a link itself, not
    // its target. PrivateFile opens share delete, so a file one of them holds can still be
    // renamed.
    const Handle source = OpenRelative(AsHandle(folder), Utf8ToWide(from), DELETE | SYNCHRONIZE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, &code);
    if (!source.valid()) return Fail(error, "CreateFile", path, code);
    const std::wstring name = Utf8ToWide(to);
    // FILE_RENAME_INFO already holds one WCHAR of FileName, so this leaves room; the name needs no
    // NUL since FileNameLength counts its bytes: "log" gives 6.
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    // RootDirectory makes `to` a name within the held folder, not a path from the current folder.
    rename->RootDirectory = AsHandle(folder);
    rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, name.data(), rename->FileNameLength);
    IO_STATUS_BLOCK status{};
    const NTSTATUS result =
        NtSetInformationFile(source.get(), &status, rename, static_cast<ULONG>(buffer.size()),
                             static_cast<FILE_INFORMATION_CLASS>(10) /* FileRenameInformation */);
    // A negative NTSTATUS is a failure; RtlNtStatusToDosError turns it into the Win32 code whose
    // text OsErrorText gives.
    if (result < 0)
        return Fail(error, "SetFileInformationByHandle", path, RtlNtStatusToDosError(result));
    return true;
}

bool CanonicalFolderText(FolderHandle folder, const AnsiString& path, AnsiString* canonical,
                         AnsiString* error) {
    const std::wstring full = FinalPathOf(AsHandle(folder));
    if (full.empty()) return Fail(error, "GetFinalPathNameByHandle", path, GetLastError());
    *canonical = WideToUtf8(full);
    return true;
}
