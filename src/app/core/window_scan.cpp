#include "app/core/window_scan.h"

#include <system_error>

#include "app/core/main_form_core.h"

// The scan's log sink: keeps the texts for the window's thread and wakes it
// when the first of a batch arrives.
class WindowScan::Relay : public LogSink {
  public:
    explicit Relay(WindowScan& owner) : owner_(owner) {}
    void Append(const AnsiString& text) override {
        bool first;
        {
            std::lock_guard<std::mutex> lock(owner_.mutex_);
            first = owner_.pending_.empty();
            owner_.pending_ += text;
        }
        if (first) owner_.wake_();
    }

  private:
    WindowScan& owner_;
};

WindowScan::WindowScan(Wake wake) : wake_(std::move(wake)) {}

WindowScan::~WindowScan() {
    if (thread_.joinable()) thread_.join();
}

bool WindowScan::Start(const AnsiString& sourceText, const AnsiString& outputText) {
    if (running_) return false;
    running_ = true;
    ended_ = false;
    const auto scan = [this, sourceText, outputText] {
        Relay relay(*this);
        RunWindowScan(sourceText, outputText, relay);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
        }
        wake_();
    };
    try {
        thread_ = std::thread(scan);
    } catch (const std::system_error&) {
        // No thread to be had (out of memory or address space): the scan runs
        // here, and the window answers again once it has ended.
        scan();
    }
    return true;
}

bool WindowScan::Collect(LogSink& log) {
    AnsiString text;
    bool ended;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        text.swap(pending_);
        ended = ended_;
    }
    if (!text.empty()) log.Append(text);
    if (!ended || !running_) return false;
    if (thread_.joinable()) thread_.join();
    running_ = false;
    return true;
}

void WindowScan::RunDeferred(const std::function<bool()>& close,
                             const std::function<void()>& scan) {
    std::vector<Request> requests;
    requests.swap(deferred_);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (requests[i] == Request::kClose) {
            if (close()) return;
            continue;
        }
        // Another scan: whatever was asked for after it waits for its end.
        scan();
        for (std::size_t later = i + 1; later < requests.size(); ++later) {
            Defer(requests[later]);
        }
        return;
    }
}
