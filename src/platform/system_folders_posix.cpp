/*
 * Gives the POSIX answers: /etc stands for the Windows folder, and a relative text is made full by
 * putting getcwd's folder in front.
 */
#include <unistd.h>

#include <climits>
#include <vector>

#include "platform/path.h"
#include "platform/system_folders.h"

AnsiString WindowsDirectory() {
    return "/etc";
}

AnsiString CurrentFolder() {
    std::vector<char> buffer(static_cast<std::size_t>(PATH_MAX) + 1);
    // getcwd answers null on failure, which gives the empty text.
    return ::getcwd(buffer.data(), buffer.size()) ? AnsiString(buffer.data()) : AnsiString();
}

AnsiString FullPathText(const AnsiString& text) {
    if (text.empty() || IsFullPath(text)) return text;
    const AnsiString current = CurrentFolder();
    if (current.empty()) return text;
    return WithSeparator(current) + text;
}
