#include "app/win32/edit_log_sink.h"

#include "platform/utf16.h"

namespace {

// The edit control breaks lines at "\r\n" only.
void AppendWithLineBreaks(std::wstring& out, const std::wstring& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'\r' || c == L'\n') {
            out += L"\r\n";
            if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
        } else {
            out += c;
        }
    }
}

}  // namespace

EditLogSink::EditLogSink(HWND edit) : edit_(edit) {}

void EditLogSink::Append(const AnsiString& text) {
    if (batches_ > 0) {
        AppendWithLineBreaks(pending_, Utf8ToWide(text));
        return;
    }
    std::wstring shown;
    AppendWithLineBreaks(shown, Utf8ToWide(text));
    Insert(shown);
}

void EditLogSink::Insert(const std::wstring& text) {
    // No undo record: the log is never edited back.
    SendMessageW(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

EditLogBatch::EditLogBatch(EditLogSink& sink) : sink_(sink) {
    ++sink_.batches_;
}

EditLogBatch::~EditLogBatch() {
    if (--sink_.batches_ > 0) return;
    if (sink_.pending_.empty()) return;
    // One insertion, which the box lays out and paints as any other. The
    // box's redraw is not switched off around it: Wine's edit control then
    // leaves the inserted lines unpainted, even when invalidated, until the
    // caret moves.
    sink_.Insert(sink_.pending_);
    sink_.pending_.clear();
    sink_.pending_.shrink_to_fit();
    SendMessageW(sink_.edit_, EM_SCROLLCARET, 0, 0);
}
