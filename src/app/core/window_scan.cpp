#include "app/core/window_scan.h"

#include <system_error>

#include "app/core/startup.h"

// The scan's log sink: keeps the texts for the window's thread and has the
// window woken when the first of a batch arrives.
class WindowScan::Relay : public LogSink {
  public:
    explicit Relay(WindowScan& owner) : owner_(owner) {}
    void Append(const AnsiString& text) override {
        bool wakeNow = false;
        {
            std::lock_guard<std::mutex> lock(owner_.mutex_);
            const bool first = owner_.pending_.empty();
            owner_.pending_ += text;
            if (!first) return;
            wakeNow = owner_.paceAlone_;
            owner_.wakeDue_ = !wakeNow;
        }
        if (wakeNow) {
            owner_.wake_();
        } else {
            owner_.paced_.notify_one();
        }
    }

  private:
    WindowScan& owner_;
};

WindowScan::WindowScan(Wake wake) : wake_(std::move(wake)) {}

WindowScan::~WindowScan() {
    Stop();
    Join();
}

void WindowScan::Join() {
    if (thread_.joinable()) thread_.join();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
    }
    paced_.notify_all();
    if (pacer_.joinable()) pacer_.join();
}

void WindowScan::Stop() {
    if (running_) stop_->Request();
}

bool WindowScan::Start(const AnsiString& sourceText, const AnsiString& outputText) {
    if (running_) return false;
    running_ = true;
    stop_ = std::make_unique<StopToken>();
    progress_ = std::make_unique<ScanProgress>();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = false;
        wakeDue_ = false;
        paceAlone_ = false;
    }
    try {
        pacer_ = std::thread([this] { Pace(); });
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> lock(mutex_);
        paceAlone_ = true;
    }
    const auto scan = [this, sourceText, outputText] {
        Relay relay(*this);
        RunWindowScan(sourceText, outputText, relay, stop_.get(), progress_.get());
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
        }
        paced_.notify_all();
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

void WindowScan::Pace() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        paced_.wait(lock, [this] { return wakeDue_ || ended_; });
        if (ended_) return;
        // A batch gathers until a wake-up interval has passed since the last.
        paced_.wait_until(lock, woken_ + kWakeInterval, [this] { return ended_; });
        if (ended_) return;
        woken_ = std::chrono::steady_clock::now();
        // The batch now grows until Collect takes it; the next text after
        // that asks for the next wake-up.
        wakeDue_ = false;
        lock.unlock();
        wake_();
        lock.lock();
    }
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
    Join();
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
