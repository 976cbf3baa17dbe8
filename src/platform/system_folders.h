// Where the system keeps its own folders. Never throws.
#pragma once

#include "platform/ansi_string.h"

// The folder in which the system keeps machine-wide INI files (the Windows
// folder on Windows, "/etc" on Linux); empty when it cannot be found.
AnsiString WindowsDirectory();

// The process's current folder, without a trailing separator; empty when it
// cannot be found.
AnsiString CurrentFolder();
