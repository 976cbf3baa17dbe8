/*
 * Reads the version resource of the file at `path` through the Win32 version API and returns six
 * named strings from the string table of the first translation listed. The size query, the fill
 * and the value queries must run in that order on one buffer. Any failure along the way returns
 * whatever has been gathered, which is often empty.
 */
#include <windows.h>

#include <vector>

#include "platform/utf16.h"
#include "support/version_info.h"

namespace test_support {

std::map<std::string, std::string> VersionStrings(const std::string& path) {
    std::map<std::string, std::string> strings;
    const std::wstring file = Utf8ToWide(path);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) return strings;
    std::vector<char> data(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, data.data())) return strings;
    struct Translation {
        WORD language;
        WORD codePage;
    }* translations = nullptr;
    UINT length = 0;
    // With no translation entry there is no language block to name, so the result stays empty.
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&translations), &length) ||
        length < sizeof(Translation)) {
        return strings;
    }
    wchar_t block[64];
    for (const char* name : {"FileVersion", "ProductVersion", "ProductName", "CompanyName",
                             "FileDescription", "OriginalFilename"}) {
        // For example, language 0x0409 with code page 0x04b0 gives
        // "\StringFileInfo\040904b0\FileVersion".
        swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\%hs", translations->language,
                 translations->codePage, name);
        wchar_t* value = nullptr;
        UINT chars = 0;
        if (VerQueryValueW(data.data(), block, reinterpret_cast<void**>(&value), &chars) &&
            chars > 0) {
            // `chars` counts the trailing null, which `chars - 1` drops.
            strings[name] = WideToUtf8(std::wstring(value, chars - 1));
        }
    }
    return strings;
}

}  // namespace test_support
