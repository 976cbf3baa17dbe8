// Recursive search that appends the full paths of matching files (or the
// upper-cased names of matching folders) to a caller-owned list. The list
// holds path texts, which lead wherever the tree leads when they are used;
// the scan walks with TreeWalk (tree_walk.h) and moves through its held
// folders instead.
#pragma once

#include "platform/ansi_string.h"
#include "platform/string_list.h"

// Appends to `list` only; never clears or sorts it. Matching is by
// containment of the mask's extension key, ignoring ASCII letter case.
// Folders whose names begin with "." and folders reached through symbolic
// links are never searched. Answers 1 unless a level got no list, an empty
// folder text or an exception; never throws.
int FindFiles(TStringList* list, const AnsiString& folder, const AnsiString& mask, int recurse,
              int foldersOnly);
