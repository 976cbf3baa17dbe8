// Tells a genuine report file from any other file by its header alone.
#pragma once

#include <cstddef>

#include "platform/ansi_string.h"

// 1 when the file at `path` starts with a valid report header, else 0 (also
// for an empty path or a file that cannot be opened or read). Reads at most
// the header's first 4108 bytes with one read, never changes the file and
// never throws.
int IsReportFile(const AnsiString& path);

// The most bytes of a file's start the check ever looks at.
inline constexpr std::size_t kReportHeaderMax = 12 + 4 * 1024;

// The same check on the first bytes of a file, read by the caller (at most
// kReportHeaderMax of them; fewer when the file is shorter).
bool IsReportHeader(const char* data, std::size_t size);
