// `rptscan --explain FILE...`: says for each file whether it is a report file
// and, when it is not, which rule of the header it breaks first and where.
#pragma once

#include <ostream>
#include <vector>

#include "platform/ansi_string.h"

// Writes one line per file to `out`, "FILE: a report file (...)" or
// "FILE: NOT a report file: REASON", each on one line whatever the file name
// or the header holds. Answers the exit status: 0 when every file is a report
// file, 1 when any is not or `out` failed, 2 when no file was given.
int ExplainFiles(const std::vector<AnsiString>& files, std::ostream& out);
