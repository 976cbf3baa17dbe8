#include "app/qt/memo_log_sink.h"

#include <QPlainTextEdit>
#include <QString>

MemoLogSink::MemoLogSink(QPlainTextEdit* memo) : memo_(memo) {}

void MemoLogSink::Append(const AnsiString& text) {
    // Inserting through a copy of the box's cursor replaces its selection,
    // and the box's own cursor, sitting where the text went in, moves behind
    // it. Handing the copy back would also scroll to it on every text, which
    // is what makes long logs slow; MemoLogBatch scrolls once at its end.
    QTextCursor cursor = memo_->textCursor();
    cursor.insertText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

MemoLogBatch::MemoLogBatch(QPlainTextEdit* memo) : memo_(memo), block_(memo->document()) {
    block_.beginEditBlock();
}

MemoLogBatch::~MemoLogBatch() {
    block_.endEditBlock();
    memo_->ensureCursorVisible();
}
