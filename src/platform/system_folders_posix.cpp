#include "platform/system_folders.h"

AnsiString WindowsDirectory() {
    return "/etc";
}
