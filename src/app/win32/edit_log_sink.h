// The window's log box (a multi-line edit control) as the scan's log sink.
// Appending a text works like setting the box's selected text: it replaces
// the current selection (at the end of the log unless the user has clicked
// or selected elsewhere) and leaves the caret behind it, so successive texts
// follow each other. "\r\n" is a line break; a lone "\r" or "\n" is shown as
// one too. The box must be used on the thread that made it.
#pragma once

#include <windows.h>

#include <string>

#include "scan/log_sink.h"

class EditLogSink : public LogSink {
  public:
    // `edit` must outlive the sink; it is not owned.
    explicit EditLogSink(HWND edit);

    void Append(const AnsiString& text) override;

  private:
    friend class EditLogBatch;
    void Insert(const std::wstring& text);

    HWND edit_;
    int batches_ = 0;
    std::wstring pending_;  // appended during a batch, not yet in the box
};

// While it lives, the texts appended to the sink are gathered and go into
// the box together when it ends, replacing the selection as the first of
// them would have, with the caret scrolled into view once. The edit control
// redraws its scroll bar on every insertion, which makes a scan logging
// thousands of lines take minutes under Wine; gathered, they cost one
// insertion, painted as usual. Batches may nest; the outermost one ends the
// batch, also when an exception leaves it.
class EditLogBatch {
  public:
    explicit EditLogBatch(EditLogSink& sink);
    ~EditLogBatch();
    EditLogBatch(const EditLogBatch&) = delete;
    EditLogBatch& operator=(const EditLogBatch&) = delete;

  private:
    EditLogSink& sink_;
};
