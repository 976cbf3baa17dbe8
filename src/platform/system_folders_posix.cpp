#include <climits>

#include "platform/system_folders.h"

AnsiString WindowsDirectory() {
    return "/etc";
}

std::size_t MaxPathBuffer() {
    return PATH_MAX;
}

char PathSeparator() {
    return '/';
}
