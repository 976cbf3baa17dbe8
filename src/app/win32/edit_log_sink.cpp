#include "app/win32/edit_log_sink.h"

#include <string>

#include "platform/utf16.h"

namespace {

// The edit control breaks lines at "\r\n" only.
std::wstring WithLineBreaks(const std::wstring& text) {
    std::wstring shown;
    shown.reserve(text.size() + 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'\r' || c == L'\n') {
            shown += L"\r\n";
            if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
        } else {
            shown += c;
        }
    }
    return shown;
}

}  // namespace

EditLogSink::EditLogSink(HWND edit) : edit_(edit) {}

void EditLogSink::Append(const AnsiString& text) {
    const std::wstring shown = WithLineBreaks(Utf8ToWide(text));
    // No undo record: the log is never edited back.
    SendMessageW(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(shown.c_str()));
}

EditLogBatch::EditLogBatch(HWND edit) : edit_(edit) {
    SendMessageW(edit_, WM_SETREDRAW, FALSE, 0);
}

EditLogBatch::~EditLogBatch() {
    SendMessageW(edit_, WM_SETREDRAW, TRUE, 0);
    SendMessageW(edit_, EM_SCROLLCARET, 0, 0);
    RedrawWindow(edit_, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
}
