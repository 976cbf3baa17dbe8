/*
 * Walks a folder tree with several threads, opening each subfolder only inside its held parent.
 * For each folder it keeps a compact record of its subfolders and of the files whose names hold
 * the mask's key. Pool::Run passes folders through a shared stack: each Visit opens, stamps and
 * lists one folder, pushes its children, and runs the caller's judge on its files, marking failed
 * and unchecked records. Handles limits open folder handles during the walk and for FolderOf, Keep
 * and the destructor afterwards. FolderPath rebuilds any path from base_ and the parent chain.
 */
#include "fsutil/tree_walk.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "fsutil/tree_walk_parts.h"
#include "platform/os_error.h"
#include "platform/path.h"
#include "platform/test_seams.h"

// Test seam: when set, it is called with each subfolder's path just before Open tries it. It is
// atomic because walking threads load it while a test may store it.
std::atomic<WalkOpenHook> g_walkOpenHook{nullptr};

// Keeps the mask from its last dot on, upper-cased, or the whole mask when it has no dot. For
// example, "*.rpt" gives ".RPT", and "*.*" gives ".*" and so "*", which matches every name.
AnsiString MatchKeyOf(const AnsiString& mask) {
    const auto dot = mask.rfind('.');
    AnsiString key = AnsiUpperCase(dot == AnsiString::npos ? mask : mask.substr(dot));
    if (key == ".*") key = "*";
    return key;
}

// A containment test, not a suffix test: key ".RPT" matches "a.rpt" and also "a.RPT.bak". Only the
// name is upper-cased here, because MatchKeyOf already upper-cases the key.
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
        // The caller's thread also works, so the walk runs even with no helper. The first helper
        // that cannot start ends further starts and leaves its message in *problem.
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
        // Each record is one flag byte, the name and a NUL, so a name "ab" takes four bytes.
        // Folders are always kept, kOther entries only when their names hold the key, and any
        // other kind is dropped.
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
            // Waking with an empty stack and busy_ at zero means no folder is left and none can
            // still be added. Each worker then passes the wake-up on and leaves.
            wake_.wait(lock, [this] { return !stack_.empty() || busy_ == 0; });
            if (stack_.empty()) {
                wake_.notify_all();
                return;
            }
            Folder* folder = stack_.back();
            stack_.pop_back();
            // busy_ counts folders that were taken but not finished, whose children may still
            // arrive. An empty stack alone therefore does not end the walk.
            ++busy_;
            lock.unlock();
            try {
                Visit(*folder);
            } catch (...) {
                // Any exception from a visit, such as a failed allocation, marks the folder
                // unlisted instead of ending the thread.
                Unlisted(*folder, "out of memory");
            }
            lock.lock();
            if (--busy_ == 0 && stack_.empty()) wake_.notify_all();
        }
    }

    void Unlisted(Folder& folder, const char* reason) {
        try {
            // An earlier message, from Open or from the listing, is kept instead of the generic
            // reason.
            if (!folder.error) {
                folder.error = std::make_unique<AnsiString>("list(" + walk_.FolderPath(&folder) +
                                                            "): " + reason);
            }
        } catch (...) {
        }
    }

    void Visit(Folder& folder) {
        // The root arrives already open from Run. A subfolder is skipped when a stop is requested
        // or it cannot be opened, and it then gets no records or children.
        if (folder.parent && (StopRequested(options_.stop) || !Open(folder))) return;
        const FileStamp stamp = StampFolder(folder.handle);
        folder.device = stamp.device;
        folder.inode = stamp.inode;

        // One buffer per thread is reused for every folder, then copied into a block of exactly
        // the listed size.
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
        // Steps over a record: the flag byte, the name and its NUL, hence strlen plus 2. Children
        // point at names inside the records, which live as long as the folder.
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
                // A stop request ends the judging early. Files not judged keep flag 0, the same
                // flag as passing files.
                if (StopRequested(options_.stop)) break;
                const Judgement judged = JudgeFile(folder, at + 1);
                if (judged.verdict == Verdict::kPasses) continue;
                if (judged.verdict == Verdict::kFails) {
                    *at = kFailedRecord;
                    ++folder.failures;
                } else {
                    *at = kUncheckedRecord;
                    // Stores the record's offset, not a pointer, together with the judge's error
                    // code.
                    folder.unchecked.emplace_back(
                        static_cast<std::uint32_t>(at - folder.records.get()), judged.code);
                }
            }
        }
        walk_.listed_ += recorder.files;
        if (options_.folderListed) options_.folderListed(recorder.files);
        // Counts this folder's own judging step off pending. It asks for the folder to be held
        // only when failures were found and holdFoldersOfFailures is set.
        handles_.StepDone(folder, options_.holdFoldersOfFailures && folder.failures > 0);
        // The root, adopted by Handles in Run, is not given back here.
        if (folder.parent) handles_.Unuse(folder);
    }

    // The judge's verdict, asked again after handles were given back when
    // the first answer was that none was left.
    Judgement JudgeFile(Folder& folder, const char* name) {
        for (;;) {
            // Retries only while the judge reports running out of handles and Handles manages to
            // give some back. Any other answer is final.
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
        if (const WalkOpenHook hook = g_walkOpenHook.load()) hook(path);
        AnsiString error;
        OpenSubfolderResult opened = OpenSubfolderResult::kFailed;
        // The parent is held only for the opening; if that Use fails, its error is what this child
        // records.
        if (handles_.Use(walk_, *folder.parent, &error)) {
            opened = handles_.OpenChild(folder, path, FolderAccess::kList, &error);
            handles_.Unuse(*folder.parent);
        }
        // Counts this child's opening off the parent's pending whatever the outcome, including a
        // failed Use.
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
                // Unlike a link, a failure leaves a message, so the folder appears in Unlisted.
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
    // Example: a budget of 30 with 16 threads requested gives 10 threads and 20 handles for
    // folders. A request of 0 counts as 1.
    const int threads = static_cast<int>(
        std::clamp<std::size_t>(static_cast<std::size_t>(std::max(options.threads, 1)), 1,
                                std::max<std::size_t>(budget / 3, 1)));
    // When the budget does not exceed the thread count, as with a budget of 1, Handles still gets
    // 2.
    handles_ = std::make_unique<Handles>(budget > static_cast<std::size_t>(threads)
                                             ? budget - static_cast<std::size_t>(threads)
                                             : 2);
    root_->handle = root.Release();
    // A root that is not open leaves an empty tree with no children and no errors, and threads_ is
    // not set.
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
        // Children are pushed last to first, so messages come in listing order, each folder before
        // its subfolders.
        for (std::uint32_t i = folder->childCount; i-- > 0;) stack.push_back(&folder->children[i]);
    }
    return unlisted;
}

// Collects the chain up to the root, whose own name is not used because base_ stands for it. With
// base_ "/data/" and "/" as separator, folder c inside b gives "/data/b/c/".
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
    // Device and inode both zero is read as no known identity.
    identity.exists = file.folder->device != 0 || file.folder->inode != 0;
    identity.device = file.folder->device;
    identity.inode = file.folder->inode;
    return identity;
}

bool TreeWalk::FolderOf(const File& file, FolderHandle* folder, AnsiString* error) {
    // The folder in use stays held until a file from another folder comes. The new folder is taken
    // before the old one is released, so a failed Use leaves current_ and its hold unchanged.
    if (current_ != file.folder) {
        if (!handles_->Use(*this, *file.folder, error)) return false;
        if (current_) handles_->Unuse(*current_);
        current_ = file.folder;
    }
    *folder = file.folder->handle;
    return true;
}

TreeWalk::Kept TreeWalk::Keep(const File& file) {
    // The folder stays held until the returned Kept is destroyed or assigned over.
    handles_->Keep(*file.folder);
    return Kept(handles_.get(), file.folder);
}

// A moved-from Kept holds nothing and releases nothing.
TreeWalk::Kept::Kept(Kept&& other) noexcept
    : handles_(std::exchange(other.handles_, nullptr)),
      folder_(std::exchange(other.folder_, nullptr)) {}

TreeWalk::Kept& TreeWalk::Kept::operator=(Kept&& other) noexcept {
    if (this != &other) {
        if (handles_) handles_->Release(*folder_);
        handles_ = std::exchange(other.handles_, nullptr);
        folder_ = std::exchange(other.folder_, nullptr);
    }
    return *this;
}

TreeWalk::Kept::~Kept() {
    if (handles_) handles_->Release(*folder_);
}

FolderHandle TreeWalk::Kept::handle() const {
    return folder_ ? folder_->handle : kNoFolder;
}

bool TreeWalk::GiveBackHandles() {
    // False before any walk has run.
    return handles_ && handles_->GiveBack();
}

void SetWalkOpenHookForTesting(WalkOpenHook hook) {
    g_walkOpenHook = hook;
}
