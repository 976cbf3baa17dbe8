#include "fsutil/folder_helpers.h"

// No POSIX system belongs to the legacy Windows family.
int IsLegacyWindows() {
    return 0;
}
