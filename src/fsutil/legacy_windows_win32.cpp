#include <windows.h>

#include "fsutil/folder_helpers.h"

// The platform's version call answers with the high bit set on the Windows 9x
// family; every Windows NT system, and Wine, clears it.
int IsLegacyWindows() {
    const DWORD version = GetVersion();
    if (version == 0) return 1;
    return (version & 0x80000000u) != 0 ? 1 : 0;
}
