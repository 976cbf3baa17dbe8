#include <cstring>

#include "platform/os_error.h"

AnsiString OsErrorText(const AnsiString& op, const AnsiString& path, int error) {
    return op + "(" + path + "): " + std::strerror(error);
}
