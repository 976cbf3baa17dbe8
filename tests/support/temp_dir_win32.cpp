#include <windows.h>

#include "support/temp_dir.h"

namespace test_support {

namespace {

// The volume serial number of a folder, or false.
bool VolumeOf(const fs::path& folder, DWORD* serial) {
    const HANDLE handle = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    *serial = info.dwVolumeSerialNumber;
    return ok && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

// Under Wine the build machine's /dev/shm, a memory file system, is
// Z:\dev\shm.
std::string OtherFileSystemFolder() {
    const fs::path shm = L"Z:\\dev\\shm";
    DWORD tempSerial = 0, shmSerial = 0;
    if (!VolumeOf(fs::temp_directory_path(), &tempSerial) || !VolumeOf(shm, &shmSerial) ||
        tempSerial == shmSerial) {
        return {};
    }
    return TextOf(shm);
}

}  // namespace test_support
