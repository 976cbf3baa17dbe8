// The window's log box (a multi-line edit control) as the scan's log sink.
// Appending a text works like setting the box's selected text: it replaces
// the current selection (at the end of the log unless the user has clicked
// or selected elsewhere) and leaves the caret behind it, so successive texts
// follow each other. "\r\n" is a line break; a lone "\r" or "\n" is shown as
// one too. The box must be used on the thread that made it.
#pragma once

#include <windows.h>

#include "scan/log_sink.h"

class EditLogSink : public LogSink {
  public:
    // `edit` must outlive the sink; it is not owned.
    explicit EditLogSink(HWND edit);

    void Append(const AnsiString& text) override;

  private:
    HWND edit_;
};

// While it lives, the log box neither repaints nor scrolls to each text;
// when it ends the box is repainted and the caret scrolled into view once.
// A scan logging thousands of lines then costs one repaint instead of one
// per text. The texts themselves are in the box at once.
class EditLogBatch {
  public:
    explicit EditLogBatch(HWND edit);
    ~EditLogBatch();
    EditLogBatch(const EditLogBatch&) = delete;
    EditLogBatch& operator=(const EditLogBatch&) = delete;

  private:
    HWND edit_;
};
