#include "platform/system_version.h"

// No POSIX system belongs to the legacy Windows family.
bool IsLegacyWindowsFamily() {
    return false;
}
