/*
 * Runs works on a small pool of threads but finishes them strictly in hand-in order on the
 * caller's thread. Add queues a shared Job in jobs_; a Serve thread takes the oldest unstarted
 * one, runs it and marks it ended. FinishEnded pops only from the front, so a job that ends early
 * waits for those before it. Both condition variables are waited on under mutex_.
 */
#include "scan/moves_in_flight.h"

#include <algorithm>
#include <utility>

MovesInFlight::MovesInFlight(int most) {
    // A limit of 1 or less starts no thread, so Add runs each work inline and most_ stays 1.
    if (most <= 1) return;
    try {
        for (int i = 0; i < most; ++i) threads_.emplace_back([this] { Serve(); });
    } catch (...) {
        // Fewer threads: fewer moves at once.
    }
    // If starting a thread threw, the limit shrinks to the threads that exist; with none, Add runs
    // inline.
    most_ = std::max(1, static_cast<int>(threads_.size()));
}

MovesInFlight::~MovesInFlight() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Serve returns only once stopping_ is set and no job is left unstarted, so queued works still
    // run before these joins return.
    for (std::thread& thread : threads_) thread.join();
}

bool MovesInFlight::Clashes(const AnsiString& key) const {
    if (key.empty()) return false;
    // Called under mutex_ from Add's room check; ended jobs never clash, though they stay queued
    // until finished.
    const bool all = key == kClashesWithAll;
    return std::any_of(jobs_.begin(), jobs_.end(), [&](const std::shared_ptr<Job>& job) {
        return !job->ended && !job->key.empty() &&
               (all || job->key == key || job->key == kClashesWithAll);
    });
}

void MovesInFlight::Add(const AnsiString& key, std::function<void()> work,
                        std::function<void()> finish) {
    if (threads_.empty()) {
        // With no threads, an exception from work leaves Add at once and finish is skipped.
        if (work) work();
        if (finish) finish();
        return;
    }
    auto job = std::make_shared<Job>();
    job->key = key;
    job->work = std::move(work);
    job->finish = std::move(finish);
    const bool nothingToRun = !job->work;
    // A job without work counts as started and ended, so no Serve thread picks it; it only waits
    // its turn to finish.
    job->started = job->ended = nothingToRun;
    for (;;) {
        // May finish earlier jobs, or rethrow an earlier work's exception, before this job is
        // queued.
        FinishEnded(false);
        std::unique_lock<std::mutex> lock(mutex_);
        // Handed in and not finished, whatever their state, count: a move
        // that ended behind a slow one still has its line to write.
        const auto room = [&] { return static_cast<int>(jobs_.size()) < most_ && !Clashes(key); };
        if (room()) {
            jobs_.push_back(job);
            break;
        }
        // Until the first can be finished, or there is room: both may have
        // come since FinishEnded looked.
        ended_.wait(lock, [&] { return jobs_.front()->ended || room(); });
    }
    if (nothingToRun) {
        FinishEnded(false);
    } else {
        wake_.notify_one();
    }
}

void MovesInFlight::Drain() {
    FinishEnded(true);
}

void MovesInFlight::FinishEnded(bool all) {
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (jobs_.empty()) return;
            if (!jobs_.front()->ended) {
                if (!all) return;
                ended_.wait(lock, [this] { return jobs_.front()->ended; });
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // The failing job's finish is skipped; the jobs behind it stay queued for the next call.
        if (job->thrown) std::rethrow_exception(job->thrown);
        if (job->finish) job->finish();
    }
}

void MovesInFlight::Serve() {
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            const auto waiting = [this] {
                return std::find_if(jobs_.begin(), jobs_.end(),
                                    [](const std::shared_ptr<Job>& j) { return !j->started; });
            };
            wake_.wait(lock, [&] { return stopping_ || waiting() != jobs_.end(); });
            const auto next = waiting();
            if (next == jobs_.end()) return;
            job = *next;
            // Marked under the lock so no other thread's search picks the same job.
            job->started = true;
        }
        try {
            job->work();
        } catch (...) {
            job->thrown = std::current_exception();
        }
        // What the work held (a folder kept open, say) goes now.
        job->work = nullptr;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            job->ended = true;
        }
        ended_.notify_all();
    }
}
