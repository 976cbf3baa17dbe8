#include <vector>

#include "platform/path.h"
#include "platform/utf16.h"
#include "platform/win32_io.h"

namespace {

// "C:\" or "\\server\share\".
bool IsRoot(std::wstring_view full) {
    if (full.size() == 3 && full[1] == L':') return true;
    if (full.size() < 2 || full[0] != L'\\' || full[1] != L'\\') return false;
    std::size_t separators = 0;
    for (std::size_t i = 2; i < full.size(); ++i) separators += full[i] == L'\\';
    return separators == 2;
}

}  // namespace

bool WidePath(const AnsiString& path, std::wstring* wide, DWORD* code) {
    if (path.empty() || path.find('\0') != AnsiString::npos) {
        *code = path.empty() ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_NAME;
        return false;
    }
    std::wstring text = Utf8ToWide(path);
    for (wchar_t& c : text) {
        if (c == L'/') c = L'\\';
    }
    // Already literal ("\\?\") or a device ("\\.\"): as it stands.
    if (text.size() >= 4 && text[0] == L'\\' && text[1] == L'\\' &&
        (text[2] == L'?' || text[2] == L'.') && text[3] == L'\\') {
        *wide = std::move(text);
        return true;
    }
    // The full form of the path with a separator after it, so that the last
    // name is never mistaken for a device; ".", ".." and runs of separators
    // are resolved as the system resolves them.
    const bool trailing = text.back() == L'\\';
    // "C:" alone is the current folder of drive C, not its root.
    if (!trailing) text += text.size() == 2 && text[1] == L':' ? L".\\" : L"\\";
    std::vector<wchar_t> full(text.size() + MAX_PATH);
    for (;;) {
        const DWORD n =
            GetFullPathNameW(text.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (n == 0) {
            *code = GetLastError();
            return false;
        }
        if (n < full.size()) {
            full.resize(n);
            break;
        }
        full.resize(n + 1);
    }
    std::wstring result(full.begin(), full.end());
    // The separator added above goes again, unless the path is a root,
    // whose separator belongs to it.
    if (!trailing && !IsRoot(result)) result.pop_back();
    if (result.size() >= 2 && result[0] == L'\\' && result[1] == L'\\') {
        *wide = L"\\\\?\\UNC\\" + result.substr(2);
    } else {
        *wide = L"\\\\?\\" + result;
    }
    return true;
}

AnsiString FolderOf(const AnsiString& path) {
    const auto pos = path.find_last_of(kPathSeparators);
    if (pos == AnsiString::npos) return ".";
    const std::size_t root = PathRootLength(path);
    if (pos + 1 <= root || pos == 0) return path.substr(0, pos + 1);
    return path.substr(0, pos);
}

FileStamp StampOf(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) return {};
    const auto join = [](DWORD high, DWORD low) {
        return (static_cast<std::uint64_t>(high) << 32) | low;
    };
    // 100-nanosecond steps since 1601 as nanoseconds since 1970, which fit
    // 64 bits until 2262.
    constexpr std::int64_t kStepsFrom1601To1970 = 116444736000000000;
    const auto nanoseconds = [](std::int64_t steps) {
        return (steps - kStepsFrom1601To1970) * 100;
    };
    FileStamp s;
    s.exists = true;
    s.device = info.dwVolumeSerialNumber;
    s.inode = join(info.nFileIndexHigh, info.nFileIndexLow);
    s.size = static_cast<std::int64_t>(join(info.nFileSizeHigh, info.nFileSizeLow));
    s.mtimeNs = nanoseconds(static_cast<std::int64_t>(
        join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)));
    FILE_BASIC_INFO basic;
    if (GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
        s.ctimeNs = nanoseconds(basic.ChangeTime.QuadPart);
    }
    return s;
}
