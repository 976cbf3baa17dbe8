// What identifies one version of a file on disk.
#pragma once

#include <cstdint>

// A save by another program (in place or by renaming a new file over it)
// changes at least one field; so does any write to the file.
struct FileStamp {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::int64_t ctimeNs = 0;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// True when both stamps name the same file (device and inode).
inline bool SameFile(const FileStamp& a, const FileStamp& b) {
    return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}
