// The inner parts of the tree walk that its implementation files share: a
// folder as the walk keeps it, and the account of the folder handles the
// walk holds. For tree_walk*.cpp only; nothing outside the walk includes it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "fsutil/tree_walk.h"
#include "platform/os_error.h"
#include "platform/path.h"
#include "platform/test_seams.h"

// Set by tests (test_seams.h); read atomically.
extern std::atomic<WalkOpenHook> g_walkOpenHook;

// A folder's records: per listed file and per subfolder to walk, in listing
// order, a flag byte, the name and a NUL.
inline constexpr char kFolderRecord = 1;
inline constexpr char kFailedRecord = 2;
inline constexpr char kUncheckedRecord = 3;

inline bool SameFolder(const FileStamp& stamp, std::uint64_t device, std::uint64_t inode) {
    return stamp.exists && stamp.device == device && stamp.inode == inode;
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
    std::uint32_t kept = 0;   // of those, the Kept ones (TreeWalk::Keep)
    bool finished = false;    // its visit ended while it was kept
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
            if (folder.kept > 0) {
                // Given up when the last Kept goes.
                folder.users = folder.kept;
                folder.finished = true;
                return;
            }
            folder.users = 0;
            closing = Evict(folder);
        }
        CloseFolder(closing);
    }

    // Another user of the folder in use, for a TreeWalk::Kept.
    void Keep(Folder& folder) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++folder.users;
        ++folder.kept;
    }
    // A TreeWalk::Kept of the folder has gone.
    void Release(Folder& folder) {
        FolderHandle closing = kNoFolder;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --folder.kept;
            if (--folder.users == 0) closing = folder.finished ? Evict(folder) : Settle(folder);
        }
        if (closing != kNoFolder) CloseFolder(closing);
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
