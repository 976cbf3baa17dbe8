#include "fsutil/tree_walk.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/os_error.h"
#include "platform/path.h"
#include "platform/test_seams.h"

namespace {

std::atomic<WalkOpenHook> g_openHook{nullptr};

// A folder's records: per listed file and per subfolder to walk, in listing
// order, a flag byte, the name and a NUL.
constexpr char kFolderRecord = 1;
constexpr char kFailedRecord = 2;
constexpr char kUncheckedRecord = 3;

bool SameFolder(const FileStamp& stamp, std::uint64_t device, std::uint64_t inode) {
    return stamp.exists && stamp.device == device && stamp.inode == inode;
}

}  // namespace

AnsiString MatchKeyOf(const AnsiString& mask) {
    const auto dot = mask.rfind('.');
    AnsiString key = AnsiUpperCase(dot == AnsiString::npos ? mask : mask.substr(dot));
    if (key == ".*") key = "*";
    return key;
}

bool NameHoldsKey(std::string_view name, const AnsiString& key) {
    if (key == "*") return true;
    if (key.size() > name.size()) return false;
    const std::size_t last = name.size() - key.size();
    for (std::size_t i = 0; i <= last; ++i) {
        std::size_t j = 0;
        while (j < key.size() && UpperAscii(name[i + j]) == key[j]) ++j;
        if (j == key.size()) return true;
    }
    return false;
}

struct TreeWalk::Folder {
    Folder* parent = nullptr;
    const char* name = nullptr;  // in the parent's records
    FolderHandle handle = kNoFolder;
    std::uint64_t device = 0;  // of the folder as listed
    std::uint64_t inode = 0;
    std::unique_ptr<char[]> records;
    std::uint32_t recordsSize = 0;
    std::uint32_t childCount = 0;
    std::unique_ptr<Folder[]> children;  // in the order of their records
    std::uint32_t failures = 0;
    std::unique_ptr<AnsiString> error;  // why it could not be listed
    // The files that could not be judged: their record's offset and why.
    std::vector<std::pair<std::uint32_t, int>> unchecked;

    // Guarded by the walk's Handles:
    // the steps that still need the handle during the walk (opening each
    // child, judging the folder's own files);
    std::uint32_t pending = 0;
    std::uint32_t users = 0;  // threads using the handle now
    bool keep = false;        // hold it after the walk, for the moves
    bool idle = false;        // in the list of handles that may be given back
    Folder* older = nullptr;  // that list, least recently used first
    Folder* newer = nullptr;
};

// The folder handles of one walk: how many are held, and the folders whose
// handles no thread uses, least recently used first, to give back when the
// budget is reached or the system has no handle left. Folders are opened
// outside its lock, so that threads wait for the file system side by side.
class TreeWalk::Handles {
  public:
    explicit Handles(std::size_t budget) : budget_(std::max<std::size_t>(budget, 2)) {}

    void AdoptRoot(Folder& root) {
        std::lock_guard<std::mutex> lock(mutex_);
        root.users = 1;  // never given back
        ++held_;
    }
    // While the walk runs, a folder is given up once its steps are done,
    // unless it is kept; afterwards, only when its visit ends.
    void SetWalking(bool walking) {
        std::lock_guard<std::mutex> lock(mutex_);
        walking_ = walking;
    }

    // Opens `child` in its parent, which the caller uses, for the first
    // time, never through a link. On kOpened the caller uses the child.
    OpenSubfolderResult OpenChild(Folder& child, const AnsiString& path, FolderAccess access,
                                  AnsiString* error) {
        FolderHandle handle = kNoFolder;
        const OpenSubfolderResult opened =
            Open(child.parent->handle, child.name, path, access, &handle, error);
        if (opened == OpenSubfolderResult::kOpened) {
            std::lock_guard<std::mutex> lock(mutex_);
            child.handle = handle;
            child.users = 1;
        }
        return opened;
    }

    // Takes the listed `folder` into use, reopening it name by name from the
    // nearest folder above it that is held when its handle was given back.
    // False with `*error` when that way no longer leads to the folder that
    // was listed, or it cannot be opened.
    bool Use(const TreeWalk& walk, Folder& folder, AnsiString* error) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (folder.handle != kNoFolder) {
                if (folder.users++ == 0) Unlink(folder);
                return true;
            }
        }
        if (!folder.parent) {
            *error = "opendir(" + walk.base_ + "): the source folder is no longer held";
            return false;
        }
        if (!Use(walk, *folder.parent, error)) return false;
        const AnsiString path = walk.FolderPath(&folder);
        FolderHandle handle = kNoFolder;
        const OpenSubfolderResult opened =
            Open(folder.parent->handle, folder.name, path, FolderAccess::kLookUp, &handle, error);
        Unuse(*folder.parent);
        switch (opened) {
            case OpenSubfolderResult::kOpened:
                break;
            case OpenSubfolderResult::kLink:
            case OpenSubfolderResult::kNotAFolder:
                *error = "opendir(" + path + "): no longer the folder that was searched";
                return false;
            case OpenSubfolderResult::kOutOfHandles:
            case OpenSubfolderResult::kFailed:
                return false;
        }
        if (!SameFolder(StampFolder(handle), folder.device, folder.inode)) {
            Drop(handle);
            *error = "opendir(" + path + "): no longer the folder that was searched";
            return false;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (folder.handle != kNoFolder) {
            // Another thread reopened it meanwhile.
            --held_;
            CloseFolder(handle);
            if (folder.users++ == 0) Unlink(folder);
        } else {
            folder.handle = handle;
            folder.users = 1;
        }
        return true;
    }

    // Gives up the caller's use of `folder`.
    void Unuse(Folder& folder) {
        FolderHandle closing = kNoFolder;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (--folder.users == 0) closing = Settle(folder);
        }
        if (closing != kNoFolder) CloseFolder(closing);
    }

    // One of the folder's pending steps is done; `keep` holds it after the
    // walk once none is left.
    void StepDone(Folder& folder, bool keep) {
        FolderHandle closing = kNoFolder;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (--folder.pending == 0) {
                folder.keep = keep;
                if (folder.users == 0) closing = Settle(folder);
            }
        }
        if (closing != kNoFolder) CloseFolder(closing);
    }

    // The folder is not needed again: its handle is closed (the root's too).
    void Finish(Folder& folder) {
        FolderHandle closing = kNoFolder;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (folder.handle == kNoFolder) return;
            folder.users = 0;
            closing = Evict(folder);
        }
        CloseFolder(closing);
    }

    // Closes every handle no thread uses; false when there was none.
    bool GiveBack() {
        std::vector<FolderHandle> closing;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            while (oldest_) closing.push_back(Evict(*oldest_));
        }
        for (const FolderHandle handle : closing) CloseFolder(handle);
        return !closing.empty();
    }

  private:
    // Opens a subfolder within the budget: the least recently used idle
    // folder is given back when it is reached, and every idle one when the
    // system has no handle left, as long as there is one to give back.
    OpenSubfolderResult Open(FolderHandle parent, const char* name, const AnsiString& path,
                             FolderAccess access, FolderHandle* handle, AnsiString* error) {
        Reserve();
        for (;;) {
            const OpenSubfolderResult opened =
                OpenSubfolder(parent, name, path, access, handle, error);
            if (opened == OpenSubfolderResult::kOutOfHandles && GiveBack()) continue;
            if (opened != OpenSubfolderResult::kOpened) {
                std::lock_guard<std::mutex> lock(mutex_);
                --held_;
            }
            return opened;
        }
    }

    void Drop(FolderHandle handle) {
        CloseFolder(handle);
        std::lock_guard<std::mutex> lock(mutex_);
        --held_;
    }

    // Counts one more handle, giving an idle one back first at the budget.
    void Reserve() {
        FolderHandle closing = kNoFolder;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (held_ >= budget_ && oldest_) closing = Evict(*oldest_);
            ++held_;
        }
        if (closing != kNoFolder) CloseFolder(closing);
    }

    // What becomes of a folder no thread uses any more: kept idle while it
    // may be needed, else its handle is answered for closing.
    FolderHandle Settle(Folder& folder) {
        if (folder.handle == kNoFolder) return kNoFolder;
        if (!walking_ || folder.pending > 0 || folder.keep) {
            Append(folder);
            return kNoFolder;
        }
        return Evict(folder);
    }

    // Takes the folder's handle from it, for closing.
    FolderHandle Evict(Folder& folder) {
        Unlink(folder);
        const FolderHandle handle = folder.handle;
        folder.handle = kNoFolder;
        --held_;
        return handle;
    }

    void Append(Folder& folder) {
        if (folder.idle) return;
        folder.idle = true;
        folder.older = newest_;
        folder.newer = nullptr;
        (newest_ ? newest_->newer : oldest_) = &folder;
        newest_ = &folder;
    }

    void Unlink(Folder& folder) {
        if (!folder.idle) return;
        folder.idle = false;
        (folder.older ? folder.older->newer : oldest_) = folder.newer;
        (folder.newer ? folder.newer->older : newest_) = folder.older;
        folder.older = folder.newer = nullptr;
    }

    const std::size_t budget_;
    std::mutex mutex_;
    std::size_t held_ = 0;
    bool walking_ = true;
    Folder* oldest_ = nullptr;
    Folder* newest_ = nullptr;
};

// The threads of one walk and the stack of folders they share. Each folder
// is visited by one thread: opened in its parent, listed, its subfolders
// handed to the stack, its files judged.
class TreeWalk::Pool {
  public:
    Pool(TreeWalk& walk, const Options& options, Handles& handles)
        : walk_(walk), options_(options), handles_(handles) {}

    // Answers how many threads walked, and why no more could start.
    int Run(Folder* root, int threads, AnsiString* problem) {
        stack_.push_back(root);
        std::vector<std::thread> helpers;
        for (int i = 1; i < threads; ++i) {
            try {
                helpers.emplace_back([this] { Work(); });
            } catch (const std::exception& e) {
                *problem = e.what();
                break;
            }
        }
        Work();
        for (std::thread& helper : helpers) helper.join();
        return static_cast<int>(helpers.size()) + 1;
    }

  private:
    // Collects one folder's records in a buffer of the listing thread.
    class Recorder : public FolderEntrySink {
      public:
        Recorder(std::vector<char>& out, const AnsiString& key) : out_(out), key_(key) {}
        void Entry(const char* name, std::size_t length, EntryKind kind) override {
            if (kind == EntryKind::kFolder) {
                // Folders whose names begin with a full stop are not walked.
                if (name[0] == '.') return;
                Add(kFolderRecord, name, length);
                ++folders;
            } else if (kind == EntryKind::kOther && NameHoldsKey({name, length}, key_)) {
                Add(0, name, length);
                ++files;
            }
        }
        std::uint32_t files = 0;
        std::uint32_t folders = 0;

      private:
        void Add(char flags, const char* name, std::size_t length) {
            out_.push_back(flags);
            out_.insert(out_.end(), name, name + length);
            out_.push_back('\0');
        }
        std::vector<char>& out_;
        const AnsiString& key_;
    };

    void Work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !stack_.empty() || busy_ == 0; });
            if (stack_.empty()) {
                wake_.notify_all();
                return;
            }
            Folder* folder = stack_.back();
            stack_.pop_back();
            ++busy_;
            lock.unlock();
            try {
                Visit(*folder);
            } catch (...) {
                Unlisted(*folder, "out of memory");
            }
            lock.lock();
            if (--busy_ == 0 && stack_.empty()) wake_.notify_all();
        }
    }

    void Unlisted(Folder& folder, const char* reason) {
        try {
            if (!folder.error) {
                folder.error = std::make_unique<AnsiString>("list(" + walk_.FolderPath(&folder) +
                                                            "): " + reason);
            }
        } catch (...) {
        }
    }

    void Visit(Folder& folder) {
        if (folder.parent && (StopRequested(options_.stop) || !Open(folder))) return;
        const FileStamp stamp = StampFolder(folder.handle);
        folder.device = stamp.device;
        folder.inode = stamp.inode;

        thread_local std::vector<char> scratch;
        scratch.clear();
        Recorder recorder(scratch, options_.key);
        AnsiString error;
        if (!ReadFolderEntries(folder.handle, walk_.FolderPath(&folder), recorder, &error)) {
            folder.error = std::make_unique<AnsiString>(error);
        }
        folder.recordsSize = static_cast<std::uint32_t>(scratch.size());
        folder.records = std::make_unique<char[]>(scratch.size());
        if (!scratch.empty()) std::memcpy(folder.records.get(), scratch.data(), scratch.size());
        folder.childCount = recorder.folders;
        folder.children = std::make_unique<Folder[]>(recorder.folders);
        // Every child's opening and the judging of the files need the
        // handle; no other thread sees the folder before its children.
        folder.pending = recorder.folders + 1;

        // Subfolders first, so that other threads can start on them; the
        // first one on top, so that the walk goes on where a single thread
        // would.
        const char* end = folder.records.get() + folder.recordsSize;
        std::uint32_t child = 0;
        for (const char* at = folder.records.get(); at < end; at += std::strlen(at + 1) + 2) {
            if (*at != kFolderRecord) continue;
            Folder& sub = folder.children[child++];
            sub.parent = &folder;
            sub.name = at + 1;
        }
        if (folder.childCount > 0) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                for (std::uint32_t i = folder.childCount; i-- > 0;) {
                    stack_.push_back(&folder.children[i]);
                }
            }
            // One waiting thread per new folder, not all of them each time.
            for (std::uint32_t i = 0; i < folder.childCount; ++i) wake_.notify_one();
        }

        if (options_.judge) {
            for (char* at = folder.records.get(); at < end; at += std::strlen(at + 1) + 2) {
                if (*at == kFolderRecord) continue;
                if (StopRequested(options_.stop)) break;
                const Judgement judged = JudgeFile(folder, at + 1);
                if (judged.verdict == Verdict::kPasses) continue;
                if (judged.verdict == Verdict::kFails) {
                    *at = kFailedRecord;
                    ++folder.failures;
                } else {
                    *at = kUncheckedRecord;
                    folder.unchecked.emplace_back(
                        static_cast<std::uint32_t>(at - folder.records.get()), judged.code);
                }
            }
        }
        walk_.listed_ += recorder.files;
        if (options_.folderListed) options_.folderListed(recorder.files);
        handles_.StepDone(folder, options_.holdFoldersOfFailures && folder.failures > 0);
        if (folder.parent) handles_.Unuse(folder);
    }

    // The judge's verdict, asked again after handles were given back when
    // the first answer was that none was left.
    Judgement JudgeFile(Folder& folder, const char* name) {
        for (;;) {
            const Judgement judged = options_.judge(folder.handle, name);
            if (judged.verdict != Verdict::kUnchecked ||
                ErrorKindOf(judged.code) != ErrorKind::kOutOfHandles || !handles_.GiveBack()) {
                return judged;
            }
        }
    }

    // Opens a subfolder in its parent, never through a link. False when it
    // is not to be listed.
    bool Open(Folder& folder) {
        const AnsiString path = walk_.FolderPath(&folder);
        if (const WalkOpenHook hook = g_openHook.load()) hook(path);
        AnsiString error;
        OpenSubfolderResult opened = OpenSubfolderResult::kFailed;
        if (handles_.Use(walk_, *folder.parent, &error)) {
            opened = handles_.OpenChild(folder, path, FolderAccess::kList, &error);
            handles_.Unuse(*folder.parent);
        }
        handles_.StepDone(*folder.parent, false);
        switch (opened) {
            case OpenSubfolderResult::kOpened:
                return true;
            case OpenSubfolderResult::kLink:
            case OpenSubfolderResult::kNotAFolder:
                // Turned into a link (or a file) since the listing: passed
                // over like one.
                return false;
            case OpenSubfolderResult::kOutOfHandles:
            case OpenSubfolderResult::kFailed:
                folder.error = std::make_unique<AnsiString>(error);
                return false;
        }
        return false;
    }

    TreeWalk& walk_;
    const Options& options_;
    Handles& handles_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Folder*> stack_;
    int busy_ = 0;
};

TreeWalk::TreeWalk() = default;

TreeWalk::~TreeWalk() {
    if (!root_) return;
    // Give up whatever ForEach did not reach.
    std::vector<Folder*> stack{root_.get()};
    while (!stack.empty()) {
        Folder* folder = stack.back();
        stack.pop_back();
        handles_->Finish(*folder);
        for (std::uint32_t i = 0; i < folder->childCount; ++i)
            stack.push_back(&folder->children[i]);
    }
}

void TreeWalk::Run(OwnedFolder root, const AnsiString& base, const Options& options) {
    base_ = base;
    root_ = std::make_unique<Folder>();
    // Each thread reads one file at a time besides the folders it holds:
    // at most a third of the budget goes to threads.
    const std::size_t budget = FolderHandleBudget();
    const int threads = static_cast<int>(
        std::clamp<std::size_t>(static_cast<std::size_t>(std::max(options.threads, 1)), 1,
                                std::max<std::size_t>(budget / 3, 1)));
    handles_ = std::make_unique<Handles>(budget > static_cast<std::size_t>(threads)
                                             ? budget - static_cast<std::size_t>(threads)
                                             : 2);
    root_->handle = root.Release();
    if (root_->handle == kNoFolder) return;
    handles_->AdoptRoot(*root_);
    Pool pool(*this, options, *handles_);
    threads_ = pool.Run(root_.get(), threads, &threadProblem_);
    handles_->SetWalking(false);
}
std::vector<AnsiString> TreeWalk::Unlisted() const {
    std::vector<AnsiString> unlisted;
    if (!root_) return unlisted;
    std::vector<const Folder*> stack{root_.get()};
    while (!stack.empty()) {
        const Folder* folder = stack.back();
        stack.pop_back();
        if (folder->error) unlisted.push_back(*folder->error);
        for (std::uint32_t i = folder->childCount; i-- > 0;) stack.push_back(&folder->children[i]);
    }
    return unlisted;
}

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

AnsiString TreeWalk::FolderPath(const Folder* folder) const {
    std::vector<const Folder*> chain;
    std::size_t size = base_.size();
    for (; folder && folder->parent; folder = folder->parent) {
        chain.push_back(folder);
        size += std::strlen(folder->name) + 1;
    }
    AnsiString path;
    path.reserve(size);
    path += base_;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        path += (*it)->name;
        path += kPathSeparator;
    }
    return path;
}

AnsiString TreeWalk::PathOf(const File& file) const {
    return FolderPath(file.folder) + file.name;
}

FileStamp TreeWalk::FolderIdentity(const File& file) const {
    FileStamp identity;
    identity.exists = file.folder->device != 0 || file.folder->inode != 0;
    identity.device = file.folder->device;
    identity.inode = file.folder->inode;
    return identity;
}

bool TreeWalk::FolderOf(const File& file, FolderHandle* folder, AnsiString* error) {
    if (current_ != file.folder) {
        if (!handles_->Use(*this, *file.folder, error)) return false;
        if (current_) handles_->Unuse(*current_);
        current_ = file.folder;
    }
    *folder = file.folder->handle;
    return true;
}

bool TreeWalk::GiveBackHandles() {
    return handles_ && handles_->GiveBack();
}

void SetWalkOpenHookForTesting(WalkOpenHook hook) {
    g_openHook = hook;
}
