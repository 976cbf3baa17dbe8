#include "fsutil/tree_walk.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/path.h"

namespace {

std::atomic<WalkOpenHook> g_openHook{nullptr};

// A folder's records: per listed file and per subfolder to walk, in listing
// order, a flag byte, the name and a NUL.
constexpr char kFolderRecord = 1;
constexpr char kFailedRecord = 2;

char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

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
    // The steps that still need the handle during the walk: opening each
    // child, and judging the folder's own files.
    std::atomic<std::uint32_t> pending{0};
    std::unique_ptr<AnsiString> error;  // why it could not be listed
};

// The threads of one walk and the stack of folders they share. Each folder
// is visited by one thread: opened in its parent, listed, its subfolders
// handed to the stack, its files judged.
class TreeWalk::Pool {
  public:
    Pool(TreeWalk& walk, const Options& options)
        : walk_(walk), options_(options), budget_(FolderHandleBudget()) {}

    void Run(Folder* root) {
        stack_.push_back(root);
        std::vector<std::thread> helpers;
        for (int i = 1; i < options_.threads; ++i) helpers.emplace_back([this] { Work(); });
        Work();
        for (std::thread& helper : helpers) helper.join();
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
                // Out of memory: this folder stays unlisted.
            }
            lock.lock();
            if (--busy_ == 0 && stack_.empty()) wake_.notify_all();
        }
    }

    void Visit(Folder& folder) {
        if (folder.parent && !Open(folder)) return;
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
                if (*at == kFolderRecord || options_.judge(folder.handle, at + 1)) continue;
                *at = kFailedRecord;
                ++folder.failures;
            }
        }
        walk_.listed_ += recorder.files;
        Done(folder);
    }

    // Opens a subfolder in its parent, never through a link. False when it
    // is not to be listed.
    bool Open(Folder& folder) {
        const AnsiString path = walk_.FolderPath(&folder);
        if (const WalkOpenHook hook = g_openHook.load()) hook(path);
        FolderHandle handle;
        AnsiString error;
        const OpenSubfolderResult opened = OpenSubfolder(folder.parent->handle, folder.name, path,
                                                         FolderAccess::kList, &handle, &error);
        Done(*folder.parent);
        switch (opened) {
            case OpenSubfolderResult::kOpened:
                folder.handle = handle;
                return true;
            case OpenSubfolderResult::kLink:
            case OpenSubfolderResult::kNotAFolder:
                // Turned into a link (or a file) since the listing: passed
                // over like one.
                return false;
            case OpenSubfolderResult::kFailed:
                folder.error = std::make_unique<AnsiString>(error);
                return false;
        }
        return false;
    }

    // One of the folder's pending steps is done; after the last, its handle
    // is kept for the moves or given up.
    void Done(Folder& folder) {
        if (--folder.pending != 0 || !folder.parent) return;  // the root stays held
        if (options_.holdFoldersOfFailures && folder.failures > 0) {
            if (held_.fetch_add(1) < budget_) return;
            held_.fetch_sub(1);
        }
        CloseFolder(folder.handle);
        folder.handle = kNoFolder;
    }

    TreeWalk& walk_;
    const Options& options_;
    const std::size_t budget_;
    std::atomic<std::size_t> held_{0};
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
        Release(*folder);
        for (std::uint32_t i = 0; i < folder->childCount; ++i)
            stack.push_back(&folder->children[i]);
    }
}

void TreeWalk::Run(OwnedFolder root, const AnsiString& base, const Options& options) {
    base_ = base;
    root_ = std::make_unique<Folder>();
    root_->handle = root.Release();
    if (root_->handle == kNoFolder) return;
    Pool pool(*this, options);
    pool.Run(root_.get());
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

void TreeWalk::ForEach(const std::function<void(const File&)>& visit) {
    if (!root_) return;
    struct Level {
        Folder* folder;
        std::uint32_t at;     // the next record
        std::uint32_t child;  // the next child
    };
    std::vector<Level> stack{{root_.get(), 0, 0}};
    while (!stack.empty()) {
        Level& level = stack.back();
        Folder& folder = *level.folder;
        if (level.at >= folder.recordsSize) {
            Release(folder);
            stack.pop_back();
            continue;
        }
        const char* record = folder.records.get() + level.at;
        level.at += static_cast<std::uint32_t>(std::strlen(record + 1) + 2);
        if (*record == kFolderRecord) {
            Folder* child = &folder.children[level.child++];
            stack.push_back({child, 0, 0});
        } else {
            visit(File{&folder, record + 1, *record != kFailedRecord});
        }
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

bool TreeWalk::FolderOf(const File& file, FolderHandle* folder, AnsiString* error) {
    std::vector<Folder*> chain;
    Folder* held = file.folder;
    for (; held->handle == kNoFolder; held = held->parent) {
        if (!held->parent) {
            *error = "opendir(" + base_ + "): the source folder is no longer held";
            return false;
        }
        chain.push_back(held);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        Folder& step = **it;
        const AnsiString path = FolderPath(&step);
        FolderHandle handle;
        switch (OpenSubfolder(step.parent->handle, step.name, path, FolderAccess::kLookUp, &handle,
                              error)) {
            case OpenSubfolderResult::kOpened:
                break;
            case OpenSubfolderResult::kLink:
            case OpenSubfolderResult::kNotAFolder:
                *error = "opendir(" + path + "): no longer the folder that was searched";
                return false;
            case OpenSubfolderResult::kFailed:
                return false;
        }
        if (!SameFolder(StampFolder(handle), step.device, step.inode)) {
            CloseFolder(handle);
            *error = "opendir(" + path + "): no longer the folder that was searched";
            return false;
        }
        step.handle = handle;
    }
    *folder = file.folder->handle;
    return true;
}

void TreeWalk::Release(Folder& folder) {
    if (folder.handle == kNoFolder) return;
    CloseFolder(folder.handle);
    folder.handle = kNoFolder;
}

void SetWalkOpenHookForTesting(WalkOpenHook hook) {
    g_openHook = hook;
}
