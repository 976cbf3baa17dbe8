// Where the system keeps its own folders, and where a path text typed by a
// user leads. Never throws (except std::bad_alloc).
#pragma once

#include "platform/ansi_string.h"

// The folder in which the system keeps machine-wide INI files (the Windows
// folder on Windows, "/etc" on Linux); empty when it cannot be found.
AnsiString WindowsDirectory();

// The process's current folder, without a trailing separator; empty when it
// cannot be found.
AnsiString CurrentFolder();

// `text` made absolute from the current folder, its typed characters kept as
// they are: only what the text leaves to the current folder is put in front
// of it, and nothing in it is resolved, so trailing dots and blanks, "..",
// runs of separators and the separators typed stay. A full path and an empty
// text come back unchanged, as does any text when the current folder cannot
// be found. On POSIX a relative text gets the current folder and '/' in
// front. On Windows a text rooted without a drive ("\Reports\Data\" or
// "/Reports/Data/") gets the current folder's drive (or share) in front, a
// drive-relative "C:folder" gets that drive's current folder in place of
// "C:", and any other relative text the current folder and '\'.
AnsiString FullPathText(const AnsiString& text);
