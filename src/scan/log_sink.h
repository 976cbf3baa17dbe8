// Where the scan and the window's start-up write their log: an append-only
// text sink. Texts carry their own "\r\n" line ends; a text without one is
// continued on the same line by the next.
#pragma once

#include <functional>

#include "platform/ansi_string.h"

class LogSink {
  public:
    virtual ~LogSink() = default;
    virtual void Append(const AnsiString& text) = 0;
};

// Receives the lines meant for the person running the tool but not for the
// scan log (standard error in both programs), one line each without its end.
using NoteSink = std::function<void(const AnsiString& line)>;

// True when the text ends a line, so that the next text starts a new one.
inline bool EndsLine(const AnsiString& text) {
    return text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0;
}
