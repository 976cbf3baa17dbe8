// Small file-system helpers on path texts. Each answers 1 for true and 0 for
// false, gives no reason and never throws; none keeps state between calls.
#pragma once

#include "platform/ansi_string.h"

// 1 when the file can be opened for reading (created empty first when
// createIfMissing is non-zero), else 0. A folder gives 0.
int FileIsPresent(const AnsiString& path, int createIfMissing);

// 1 when the path names a folder that can be entered, else 0.
int FolderIsPresent(const AnsiString& path);

// 1 when the folder exists afterwards (created with every missing parent, or
// already there), else 0.
int CreateFolderPath(const AnsiString& path);

// Component-by-component creation, for platforms without a create-whole-path
// call. 1 on success, 0 on failure.
int CreateFolderPathStepwise(const AnsiString& path);

// 1 on the legacy Windows family that needs the stepwise creation, else 0.
int IsLegacyWindows();
