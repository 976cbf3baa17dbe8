// The window's log box as the scan's log sink. Appending a text works like
// setting the box's selected text: it replaces the current selection (at
// the end of the log unless the user has clicked or selected elsewhere) and
// leaves the caret behind it, so successive texts follow each other.
// "\r\n" (and a lone "\r" or "\n") shows as a line break.
#pragma once

#include <QTextCursor>

#include "scan/log_sink.h"

class QPlainTextEdit;

class MemoLogSink : public LogSink {
  public:
    // `memo` must outlive the sink; it is not owned.
    explicit MemoLogSink(QPlainTextEdit* memo);

    void Append(const AnsiString& text) override;

  private:
    QPlainTextEdit* memo_;
};

// While it lives, the log box lays out and repaints nothing; the texts
// appended meanwhile are laid out together when it ends, and the caret is
// scrolled into view. A scan logging thousands of lines then costs one
// layout instead of one per text. The texts themselves are in the box at
// once.
class MemoLogBatch {
  public:
    explicit MemoLogBatch(QPlainTextEdit* memo);
    ~MemoLogBatch();
    MemoLogBatch(const MemoLogBatch&) = delete;
    MemoLogBatch& operator=(const MemoLogBatch&) = delete;

  private:
    QPlainTextEdit* memo_;
    QTextCursor block_;
};
