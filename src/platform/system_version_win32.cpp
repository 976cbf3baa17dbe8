#include <windows.h>

#include "platform/system_version.h"

// The platform's version call answers with the high bit set on the Windows 9x
// family, and 0 where it cannot tell; every Windows NT system, and Wine,
// answers otherwise.
bool IsLegacyWindowsFamily() {
    const DWORD version = GetVersion();
    return version == 0 || (version & 0x80000000u) != 0;
}
