/*
 * Without a code page, bytes pass through unchanged both ways, and conversion never fails.
 */
#include "platform/ansi_code_page.h"

bool HasAnsiCodePage() {
    return false;
}

std::string AnsiToUtf8(std::string_view bytes) {
    return std::string(bytes);
}

bool Utf8ToAnsi(std::string_view text, std::string* bytes) {
    bytes->assign(text);
    return true;
}
