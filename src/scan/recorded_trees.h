// The folders of the paths a move journal records, reached as the scan that
// recorded them reached them. Not thread-safe.
#pragma once

#include "platform/ansi_string.h"
#include "platform/folder_handle.h"

// Reaches the folders of paths that a journal records below their scan's
// source folder: the source folder is opened once as its text leads (as the
// scan opened it), and below it one name at a time without following a
// link. A path that does not lie below its source folder by its text alone
// (no "..", ".", empty or absolute parts) is refused.
class RecordedTrees {
  public:
    enum class Result { kHeld, kMissing, kRefused };
    // The folder that holds `path`, recorded below `tree`, and the file's
    // name in it. With `create`, missing folders below `tree` are made.
    // `*why` says why on kMissing and kRefused.
    Result Reach(const AnsiString& tree, const AnsiString& path, bool create, OwnedFolder* folder,
                 AnsiString* name, AnsiString* why);

  private:
    AnsiString text_;
    AnsiString error_;
    OwnedFolder held_;
};
