// The plain-POSIX baselines our code is measured against: a listing that
// walks the tree the way `find -name '.*' -prune -o -iname '*.rpt*'` does, and
// the bare cost of reading a report header (open, one read, close).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

// The most the report-file check can read: 8 + 4 + 4 fields of 1024 bytes.
constexpr std::size_t kHeaderReadBytes = 4108;

// Appends root + "/" + relative path of every non-folder whose name contains
// ".rpt" in any letter case, skipping folders whose names begin with ".".
// Unreadable folders are skipped silently.
void ListLikeFind(const std::string& root, std::vector<std::string>& paths);

// Opens `path`, reads up to `size` bytes into `buffer` with one read call and
// closes it. Answers the byte count, or -1 when the file cannot be opened.
ssize_t ReadLeadingBytes(const std::string& path, char* buffer, std::size_t size);

// Every regular file below `root`, sorted.
std::vector<std::string> AllFilesBelow(const std::string& root);

}  // namespace bench
