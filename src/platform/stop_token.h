// A request to stop a long piece of work (a scan, an undo, a copy): made once
// from any thread, a signal handler or a console control handler, and seen by
// the work at its next check, which then ends as soon as what it holds is in
// a safe state. Lock-free, so a signal handler may request it. The owner
// keeps it alive for as long as any work may check it; a null token is never
// requested.
#pragma once

#include <atomic>

class StopToken {
  public:
    void Request() noexcept { requested_.store(true, std::memory_order_relaxed); }
    bool Requested() const noexcept { return requested_.load(std::memory_order_relaxed); }

  private:
    static_assert(std::atomic<bool>::is_always_lock_free);
    std::atomic<bool> requested_{false};
};

inline bool StopRequested(const StopToken* stop) noexcept {
    return stop != nullptr && stop->Requested();
}

// The reason a piece of work gives when it ended on a stop request.
inline constexpr const char* kStoppedReason = "stopped on request";
