// The window's scan on a thread of its own, so that the window stays alive
// while a long scan runs: the scan's log texts are handed to the window's
// thread in batches, the window being woken at most twenty times a second
// (and within a twentieth of a second of a text that waits), so that its
// message queue runs dry between batches and it paints as usual. Closing the
// window during a scan stops the scan (Stop) and waits for its end; another
// Scan pressed meanwhile does nothing. Toolkit-free; the window supplies the
// wake-up.
//
// Every member is for the window's thread; only the wake-up is called on
// another thread (the scan's or the one that paces the wake-ups).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ansi_string.h"
#include "platform/stop_token.h"
#include "scan/log_sink.h"
#include "scan/scan_progress.h"

class WindowScan {
  public:
    // Asks the window's thread to call Collect soon; called on another
    // thread when log text is waiting and when the scan has ended.
    using Wake = std::function<void()>;

    static constexpr std::chrono::milliseconds kWakeInterval{50};

    explicit WindowScan(Wake wake);
    // Stops a scan that is still running and waits for its end.
    ~WindowScan();
    WindowScan(const WindowScan&) = delete;
    WindowScan& operator=(const WindowScan&) = delete;

    // Starts one scan of the two folder texts, as the Scan button runs it.
    // False, and nothing started, while a scan runs.
    bool Start(const AnsiString& sourceText, const AnsiString& outputText);

    // From Start until Collect has seen the scan end.
    bool Running() const { return running_; }

    // Asks the running scan to stop: it ends after the moves in flight (see
    // ScanOptions::stop). Nothing happens when no scan runs.
    void Stop();

    // How far the running (or last) scan has got; read at any moment.
    const ScanProgress& Progress() const { return *progress_; }

    // Appends to `log` the texts the scan has written since the last call,
    // in order. True once the scan has ended: its threads are gone and
    // Running() is false.
    bool Collect(LogSink& log);

    // What the user asked for while the scan ran, kept in order until it
    // has ended.
    enum class Request { kScan, kClose };
    void Defer(Request request) { deferred_.push_back(request); }
    // Once Collect has seen the scan end: carries out what was asked for
    // meanwhile, in order. `close` closes the window and answers whether it
    // is gone (then nothing more is done); `scan` starts another scan, after
    // which every later request waits for that scan's end.
    void RunDeferred(const std::function<bool()>& close, const std::function<void()>& scan);

  private:
    class Relay;
    // The pacing thread: one wake-up per batch, kWakeInterval apart.
    void Pace();
    void Join();

    Wake wake_;
    bool running_ = false;
    std::unique_ptr<StopToken> stop_ = std::make_unique<StopToken>();
    std::unique_ptr<ScanProgress> progress_ = std::make_unique<ScanProgress>();
    std::mutex mutex_;
    std::condition_variable paced_;
    AnsiString pending_;      // written by the scan, not yet collected
    bool wakeDue_ = false;    // text waits and no wake-up has been sent for it
    bool paceAlone_ = false;  // no pacing thread: the scan wakes the window
    bool ended_ = false;
    std::chrono::steady_clock::time_point woken_{};
    std::thread thread_;
    std::thread pacer_;
    std::vector<Request> deferred_;
};
