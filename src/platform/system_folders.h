// Where the system keeps its own folders, and the path limits that go with
// them. Never throws.
#pragma once

#include <cstddef>

#include "platform/ansi_string.h"

// The folder in which the system keeps machine-wide INI files (the Windows
// folder on Windows, "/etc" on Linux); empty when it cannot be found.
AnsiString WindowsDirectory();

// The longest path the platform accepts, in bytes, terminator included.
std::size_t MaxPathBuffer();

// The separator between the parts of a path.
char PathSeparator();
