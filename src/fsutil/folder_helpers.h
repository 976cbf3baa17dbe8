// Small file-system helpers on path texts. Each answers 1 for true and 0 for
// false, gives no reason and never throws; none keeps state between calls or
// changes the current directory. A path longer than the platform's limit
// (kMaxPathLength) gives 0 without any call being made.
//
// A path text is looked up afresh on every call, wherever it leads by then.
// Code that must stay inside a tree that others may change (the scan, the
// undo) holds folders instead: TreeWalk (tree_walk.h) and ReachFolder
// (folder_reach.h).
#pragma once

#include "platform/ansi_string.h"

// 1 when the file can be opened for reading (created empty first when
// createIfMissing is non-zero), else 0. A folder gives 0.
int FileIsPresent(const AnsiString& path, int createIfMissing);

// 1 when the path names a folder that can be entered, else 0.
int FolderIsPresent(const AnsiString& path);

// 1 when the folder exists afterwards (created with every missing parent, or
// already there), else 0. Takes full paths only: an empty or relative text
// gives 0, and so does a file in the way.
int CreateFolderPath(const AnsiString& path);
// The same, with the reason for a 0 ("op(path): reason", naming the part of
// the path at fault) stored in `*reason` when it is not null.
int CreateFolderPath(const AnsiString& path, AnsiString* reason);

// Component-by-component creation, for platforms without a create-whole-path
// call: runs of separators count as one, a leading one keeps the path
// absolute, a relative path is taken from the current directory. 1 on
// success; 0 on failure, an empty path, or a path too long to create.
int CreateFolderPathStepwise(const AnsiString& path);

// 1 on the legacy Windows family that needs the stepwise creation, else 0.
int IsLegacyWindows();
