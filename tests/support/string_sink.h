// A log sink that keeps the whole log in memory; `onAppend` lets a test act
// at a given moment of a scan, as another program could.
#pragma once

#include <functional>
#include <string>

#include "scan/log_sink.h"

namespace test_support {

class StringSink : public LogSink {
  public:
    void Append(const AnsiString& text) override {
        log += text;
        if (onAppend) onAppend(text);
    }
    std::string log;
    std::function<void(const std::string&)> onAppend;
};

}  // namespace test_support
