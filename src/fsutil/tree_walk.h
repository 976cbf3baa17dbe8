// The walk of one folder tree, for the scan and the recursive search: it
// lists every folder below a held root, records the files whose names hold a
// key, and can judge each one while its folder is open; then it yields them
// in the order a single-threaded depth-first walk meets them, and hands out
// each file's folder for the moves.
//
// It never leaves the tree: each subfolder is opened by one name in its
// parent's held folder, and a name that is a symbolic link by then is not
// followed (folders that are links when listed are passed over as well);
// files are reached through their folder's handle. A folder whose handle was
// given up is reopened the same way from the nearest held folder above it,
// and refused unless it is still the folder that was listed.
//
// The walk holds folder handles within a budget taken from what the process
// may still open when it starts (FolderHandleBudget): at that limit, and
// whenever the system answers that no handle is left, it gives back the
// handles of folders no thread is using, least recently used first, and
// reopens them the same way when they are needed again. It runs on fewer
// threads than asked when the budget or the system allows no more, never
// fewer than the calling thread.
//
// Run may use several threads; the judge is then called on all of them at
// once. Everything else is used from one thread at a time, but for the
// release of a Kept folder.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/ansi_string.h"
#include "platform/file_stamp.h"
#include "platform/folder_handle.h"
#include "platform/stop_token.h"

// The match key of a search mask: the mask from its last full stop on (the
// whole mask without one), upper-cased; ".*" becomes "*", which every name
// holds.
AnsiString MatchKeyOf(const AnsiString& mask);
// True when the name, upper-cased (ASCII letters), contains the key.
bool NameHoldsKey(std::string_view name, const AnsiString& key);

class TreeWalk {
  public:
    // The judge's verdict on one file: passes, fails, or could not be
    // judged for a reason of the moment (`code`, the system's error number).
    // A file whose judgement failed for want of a handle is judged again
    // once the walk has given handles back.
    enum class Verdict : std::uint8_t { kPasses, kFails, kUnchecked };
    struct Judgement {
        Verdict verdict = Verdict::kPasses;
        int code = 0;
        FileStamp stamp;  // of the file as judged, where the judge read it
    };
    // Judges the file `name` in the held folder; called on the thread that
    // listed the folder, right after listing it.
    using Judge = std::function<Judgement(FolderHandle folder, const char* name)>;

    struct Options {
        AnsiString key = "*";  // files whose names hold it are listed
        Judge judge;           // none: every file counts as passing
        int threads = 1;
        // Keep the folders of failing files open after the walk, as far as
        // the process may hold folders, for FolderOf.
        bool holdFoldersOfFailures = false;
        // When requested, no further folder is listed and no further file
        // judged: Run returns with what it has (unjudged files pass).
        const StopToken* stop = nullptr;
        // Called after each folder is listed, on the thread that listed it,
        // with the number of files it recorded there.
        std::function<void(std::size_t files)> folderListed;
    };

    TreeWalk();
    ~TreeWalk();
    TreeWalk(const TreeWalk&) = delete;
    TreeWalk& operator=(const TreeWalk&) = delete;

    // Walks the tree below `root` (opened for listing; the walk takes it
    // over), whose path text is `base`, ending in a separator. Paths are
    // `base`, each subfolder's name and a separator, then the file's name.
    void Run(OwnedFolder root, const AnsiString& base, const Options& options);

    std::size_t Listed() const { return listed_; }
    // How many threads walked, and why no more could start (empty when all
    // that were asked for did).
    int Threads() const { return threads_; }
    const AnsiString& ThreadProblem() const { return threadProblem_; }
    // "op(path): reason" for every folder that could not be listed (or only
    // in part), in depth-first order.
    std::vector<AnsiString> Unlisted() const;

  private:
    class Handles;

  public:
    struct Folder;
    struct File {
        Folder* folder;
        const char* name;  // NUL-terminated
        Verdict verdict;   // the judge's
        int code;          // kUnchecked: why
        // The judgement read ahead (ForEach's `ahead`), or null when none was.
        const Judgement* ahead = nullptr;
    };
    // Judging the failing files once more ahead of their visits, on threads
    // of ForEach's own, so that their reads overlap the visits before them.
    struct ReadAhead {
        Judge judge;      // with the file's folder held; none: nothing is read ahead
        int threads = 0;  // at most; none when no thread can be started
        int window = 0;   // files judged ahead of the one visited, at most
        // When requested, no further file is read ahead.
        const StopToken* stop = nullptr;
    };
    // Calls `visit` for every listed file in the single-threaded depth-first
    // order: each folder's entries in the order the file system gave them, a
    // subfolder's files at the subfolder's place. Folders it has passed are
    // given up. With `ahead`, each file the walk's judge failed gets the
    // judgement `ahead.judge` gave it meanwhile, unless its folder could no
    // longer be reached; the judge runs on other threads while `visit` runs,
    // never for a file already visited. Every thread has ended when it
    // returns (or throws what `visit` threw).
    void ForEach(const std::function<void(const File&)>& visit, const ReadAhead& ahead);
    void ForEach(const std::function<void(const File&)>& visit);

    AnsiString PathOf(const File& file) const;
    // The identity (device and file number) of the file's folder as it was
    // listed: FolderOf hands out no other folder.
    FileStamp FolderIdentity(const File& file) const;
    // The file's folder, held, for the file's visit: the handle kept from the
    // walk, or the folder reopened name by name, without following a link,
    // from the nearest folder above it that is held. False with `*error`
    // when that way no longer leads to the folder that was listed. The
    // handle stays valid until the next call or the end of the visit of its
    // folder.
    bool FolderOf(const File& file, FolderHandle* folder, AnsiString* error);

    // The folder FolderOf handed out for `file`, kept open beyond the visit,
    // for work on another thread that still needs it: the walk gives the
    // handle up only once the last Kept of it has gone, even when its visit
    // has ended meanwhile. Made on the visiting thread after FolderOf; it
    // may go on any thread, but before the walk does.
    class Kept {
      public:
        Kept() = default;
        Kept(Kept&& other) noexcept;
        Kept& operator=(Kept&& other) noexcept;
        ~Kept();
        FolderHandle handle() const;

      private:
        friend class TreeWalk;
        Kept(Handles* handles, Folder* folder) : handles_(handles), folder_(folder) {}
        Handles* handles_ = nullptr;
        Folder* folder_ = nullptr;
    };
    Kept Keep(const File& file);

    // Gives back the handles of folders no thread is using, to make room for
    // work outside the walk that found no handle left; false when there was
    // none to give back.
    bool GiveBackHandles();

  private:
    class Pool;
    class Order;
    class Ahead;

    AnsiString FolderPath(const Folder* folder) const;

    AnsiString base_;
    std::unique_ptr<Folder> root_;
    std::unique_ptr<Handles> handles_;
    Folder* current_ = nullptr;  // the folder FolderOf handed out last
    std::atomic<std::size_t> listed_{0};
    int threads_ = 0;
    AnsiString threadProblem_;
};
