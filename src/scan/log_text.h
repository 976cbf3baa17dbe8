// How the tool shows file names and file contents on one line of output.
#pragma once

#include <string_view>

#include "platform/ansi_string.h"

// `text` fit for one line of output: control characters (below 0x20, and
// 0x7F) escaped as \\n, \\r, \\t or \\xhh, every other byte as it is. With
// `limit`, only the first `limit` bytes, followed by "..." when more were cut
// off.
AnsiString PrintableText(std::string_view text, std::size_t limit = std::string_view::npos);
