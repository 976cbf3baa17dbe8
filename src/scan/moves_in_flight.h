// The moves of a scan side by side: a few at once on threads of their own,
// never two whose names could claim the same name (a key), and what each
// one leaves to be done after it - its log line - done on the scan's own
// thread in the order the moves were handed in, each once it and every move
// before it has ended. So the log and the numbered names are those of moves
// made one after another, while the waits of a share overlap.
//
// Used from one thread (the scan's); the work runs on the object's threads,
// the finishing on the caller's. An exception thrown by a work is thrown
// again by Add or Drain, on the caller's thread, in its turn; the works
// handed in before it still finish first.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ansi_string.h"

// The key of a work that may run beside no other: no name yields it.
inline constexpr const char* kClashesWithAll = "/";

// Moves in flight at once, at most: enough to overlap a share's round trips,
// few enough that a stop or a kill leaves little in the middle.
inline constexpr int kMovesInFlight = 4;

class MovesInFlight {
  public:
    // Runs up to `most` works at once; 1 or less, or no thread that could be
    // started, and each work runs within Add, at once.
    explicit MovesInFlight(int most);
    // Waits for the works in flight; their finishing is not done.
    ~MovesInFlight();
    MovesInFlight(const MovesInFlight&) = delete;
    MovesInFlight& operator=(const MovesInFlight&) = delete;

    // Hands in `work` (none: nothing to wait for) with its `key`: it starts
    // once fewer than `most` run and none with an equal key does (waiting
    // here meanwhile, and finishing what has ended); `finish` runs on this
    // thread once the work and all handed in before have ended. An empty key
    // clashes with none, kClashesWithAll with every other.
    void Add(const AnsiString& key, std::function<void()> work, std::function<void()> finish);
    // Waits for every work and finishes them all, in order.
    void Drain();
    // The threads the works run on; 0 when they run within Add.
    int Threads() const { return static_cast<int>(threads_.size()); }

  private:
    struct Job {
        AnsiString key;
        std::function<void()> work;
        std::function<void()> finish;
        bool started = false;
        bool ended = false;
        std::exception_ptr thrown;
    };
    void Serve();
    // Finishes, in order, the jobs at the front that have ended; with
    // `all`, waits for the rest too.
    void FinishEnded(bool all);
    bool Clashes(const AnsiString& key) const;

    std::mutex mutex_;
    std::condition_variable wake_;           // a job to start, or stopping_
    std::condition_variable ended_;          // a job ended
    std::deque<std::shared_ptr<Job>> jobs_;  // handed in and not finished, in order
    int running_ = 0;                        // started and not ended
    int most_ = 1;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};
