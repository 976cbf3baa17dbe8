// The walk's files in their single-threaded order (ForEach), and the
// read-ahead of the failing ones.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "fsutil/tree_walk.h"
#include "fsutil/tree_walk_parts.h"

// The listed files in the single-threaded depth-first order, one step at a
// time: a file's record, or a folder all of whose records are passed.
class TreeWalk::Order {
  public:
    struct Step {
        Folder* folder;
        std::uint32_t offset;  // of the file's record
        bool left;             // the folder's records are all passed
    };

    explicit Order(Folder* root) { stack_.push_back({root, 0, 0}); }

    bool Next(Step* step) {
        while (!stack_.empty()) {
            Level& level = stack_.back();
            Folder& folder = *level.folder;
            if (level.at >= folder.recordsSize) {
                *step = {&folder, 0, true};
                stack_.pop_back();
                return true;
            }
            const std::uint32_t offset = level.at;
            const char* record = folder.records.get() + offset;
            level.at += static_cast<std::uint32_t>(std::strlen(record + 1) + 2);
            if (*record == kFolderRecord) {
                Folder* child = &folder.children[level.child++];
                stack_.push_back({child, 0, 0});
                continue;
            }
            *step = {&folder, offset, false};
            return true;
        }
        return false;
    }

  private:
    struct Level {
        Folder* folder;
        std::uint32_t at;     // the next record
        std::uint32_t child;  // the next child
    };
    std::vector<Level> stack_;
};

// The read-ahead of one ForEach: the failing files after the one visited, in
// order, at most a window of them, each judged on one of its threads with its
// folder in use. A folder is only given up once ForEach has passed all its
// files, and so all their judgements, so no thread uses a folder then.
class TreeWalk::Ahead {
  public:
    Ahead(TreeWalk& walk, const ReadAhead& options)
        : walk_(walk), options_(options), order_(walk.root_.get()) {}
    ~Ahead() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }
    Ahead(const Ahead&) = delete;
    Ahead& operator=(const Ahead&) = delete;

    // False when no thread could be started.
    bool Start() {
        for (int i = 0; i < options_.threads; ++i) {
            try {
                threads_.emplace_back([this] { Work(); });
            } catch (const std::exception&) {
                break;
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        Fill();
        return !threads_.empty();
    }

    // The judgement of the failing file at `offset` of `folder`, which is
    // the next failing file in order; null when it was not read ahead.
    // Valid until the next call.
    const Judgement* Take(Folder* folder, std::uint32_t offset) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (slots_.empty() || slots_.front().folder != folder || slots_.front().offset != offset) {
            return nullptr;
        }
        done_.wait(lock, [this] { return slots_.front().done; });
        taken_ = slots_.front();
        slots_.pop_front();
        --unstarted_;
        Fill();
        return taken_.judged ? &taken_.judgement : nullptr;
    }

  private:
    struct Slot {
        Folder* folder = nullptr;
        std::uint32_t offset = 0;
        bool done = false;
        bool judged = false;
        Judgement judgement;
    };

    // Adds the next failing files to the window. Called with the lock held.
    void Fill() {
        while (!ended_ && slots_.size() < static_cast<std::size_t>(options_.window)) {
            Order::Step step;
            if (StopRequested(options_.stop) || !order_.Next(&step)) {
                ended_ = true;
                break;
            }
            if (step.left || step.folder->records[step.offset] != kFailedRecord) continue;
            Slot slot;
            slot.folder = step.folder;
            slot.offset = step.offset;
            slots_.push_back(slot);
            wake_.notify_one();
        }
    }

    void Work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || unstarted_ < slots_.size(); });
            if (stopping_) return;
            // Slots stay where they are until taken, and one is taken only
            // once done.
            Slot& slot = slots_[unstarted_++];
            lock.unlock();
            Judgement judged;
            bool reached = false;
            try {
                AnsiString error;
                Folder& folder = *slot.folder;
                if (walk_.handles_->Use(walk_, folder, &error)) {
                    judged = options_.judge(folder.handle, folder.records.get() + slot.offset + 1);
                    walk_.handles_->Unuse(folder);
                    reached = true;
                }
            } catch (...) {
            }
            lock.lock();
            slot.done = true;
            slot.judged = reached;
            slot.judgement = judged;
            done_.notify_all();
        }
    }

    TreeWalk& walk_;
    const ReadAhead& options_;
    Order order_;  // where the window ends; guarded by mutex_
    std::mutex mutex_;
    std::condition_variable wake_;  // a slot to judge, or stopping_
    std::condition_variable done_;  // a slot judged
    std::deque<Slot> slots_;        // the window, in order
    std::size_t unstarted_ = 0;     // the slots before it are started
    bool ended_ = false;
    bool stopping_ = false;
    Slot taken_;
    std::vector<std::thread> threads_;
};

void TreeWalk::ForEach(const std::function<void(const File&)>& visit) {
    ForEach(visit, ReadAhead());
}

void TreeWalk::ForEach(const std::function<void(const File&)>& visit, const ReadAhead& readAhead) {
    if (!root_) return;
    std::optional<Ahead> ahead;
    if (readAhead.judge && readAhead.window > 0 && readAhead.threads > 0) {
        ahead.emplace(*this, readAhead);
        if (!ahead->Start()) ahead.reset();
    }
    Order order(root_.get());
    Order::Step step;
    while (order.Next(&step)) {
        Folder& folder = *step.folder;
        if (step.left) {
            if (current_ == &folder) {
                handles_->Unuse(folder);
                current_ = nullptr;
            }
            handles_->Finish(folder);
            continue;
        }
        const char* record = folder.records.get() + step.offset;
        File file{&folder, record + 1, Verdict::kPasses, 0, nullptr};
        if (*record == kFailedRecord) {
            file.verdict = Verdict::kFails;
            if (ahead) file.ahead = ahead->Take(&folder, step.offset);
        } else if (*record == kUncheckedRecord) {
            file.verdict = Verdict::kUnchecked;
            for (const auto& [at, code] : folder.unchecked) {
                if (at == step.offset) file.code = code;
            }
        }
        visit(file);
    }
}
