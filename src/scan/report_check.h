// Tells a genuine report file from any other file by its header alone.
#pragma once

#include "platform/ansi_string.h"

// 1 when the file at `path` starts with a valid report header, else 0 (also
// for an empty path or a file that cannot be opened or read). Reads at most
// the header's first 4108 bytes with one read, never changes the file and
// never throws.
int IsReportFile(const AnsiString& path);
