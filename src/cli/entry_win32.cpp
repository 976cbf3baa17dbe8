// The Windows entry point: takes the wide command line, so that a folder
// whose name lies outside the ANSI code page arrives whole, and hands it on
// as UTF-8. A console shows the UTF-8 log as it is while the command runs.
#include <windows.h>

#include <string>
#include <vector>

#include "cli/rptscan_command.h"
#include "platform/utf16.h"

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) texts.push_back(WideToUtf8(argv[i]));
    std::vector<char*> args;
    for (std::string& text : texts) args.push_back(text.data());
    args.push_back(nullptr);

    const UINT savedOutputPage = GetConsoleOutputCP();
    if (savedOutputPage != 0) SetConsoleOutputCP(CP_UTF8);
    const int status = RunRptscan(argc, args.data());
    if (savedOutputPage != 0) SetConsoleOutputCP(savedOutputPage);
    return status;
}
