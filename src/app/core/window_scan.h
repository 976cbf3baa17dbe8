// The window's scan on a thread of its own, so that the window stays alive
// while a long scan runs: the scan's log texts are handed to the window's
// thread as they come, and what the user asks for meanwhile (another scan,
// closing the window) waits until the scan has ended, as it would in a
// window busy with the scan. Toolkit-free; the window supplies the wake-up.
//
// Every member is for the window's thread; only the wake-up is called on the
// scan's thread.
#pragma once

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ansi_string.h"
#include "scan/log_sink.h"

class WindowScan {
  public:
    // Asks the window's thread to call Collect soon; called on the scan's
    // thread when log text is waiting and when the scan has ended.
    using Wake = std::function<void()>;

    explicit WindowScan(Wake wake);
    // Waits for a scan that is still running.
    ~WindowScan();
    WindowScan(const WindowScan&) = delete;
    WindowScan& operator=(const WindowScan&) = delete;

    // Starts one scan of the two folder texts, as the Scan button runs it.
    // False, and nothing started, while a scan runs.
    bool Start(const AnsiString& sourceText, const AnsiString& outputText);

    // From Start until Collect has seen the scan end.
    bool Running() const { return running_; }

    // Appends to `log` the texts the scan has written since the last call,
    // in order. True once the scan has ended: its thread is gone and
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

    Wake wake_;
    bool running_ = false;
    std::mutex mutex_;
    AnsiString pending_;  // written by the scan, not yet collected
    bool ended_ = false;
    std::thread thread_;
    std::vector<Request> deferred_;
};
