#include "app/memo_log_sink.h"

#include <QPlainTextEdit>
#include <QString>
#include <QTextCursor>

MemoLogSink::MemoLogSink(QPlainTextEdit* memo) : memo_(memo) {}

void MemoLogSink::Append(const AnsiString& text) {
    QString line = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // A log line end is one break; the document would make "\r\n" two.
    line.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // The cursor is the box's own (selection included), so the text lands
    // where the user left the caret. Inserting through it costs no relayout
    // of the whole document, which keeps a long scan's log cheap.
    QTextCursor cursor = memo_->textCursor();
    cursor.insertText(line);
    memo_->setTextCursor(cursor);
}
