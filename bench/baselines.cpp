/*
 * Gives the plain POSIX walks and reads that serve as baselines. ListLikeFind recurses with
 * opendir and readdir, asks lstat when d_type is unknown, and keeps names that pass
 * ContainsReportKey. ReadLeadingBytes is a single open, read and close. AllFilesBelow walks with
 * std::filesystem and returns the paths sorted.
 */
#include "baselines.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace bench {
namespace {

bool ContainsReportKey(const char* name) {
    for (const char* p = name; *p; ++p)
        if (*p == '.' && strncasecmp(p, ".rpt", 4) == 0) return true;
    return false;
}

}  // namespace

void ListLikeFind(const std::string& root, std::vector<std::string>& paths) {
    DIR* dir = opendir(root.c_str());
    if (!dir) return;
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        // Skips exactly "." and "..". Other dot names still go through the checks below.
        if (name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2]))) continue;
        std::string path = root + "/" + name;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat info;
            if (lstat(path.c_str(), &info) != 0) continue;
            // lstat does not follow symbolic links, so a link to a folder counts as a file.
            // Anything that is not a folder is treated as a file.
            type = S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
        }
        if (type == DT_DIR) {
            // Dot-folders are not entered, which matches the -prune of the find command this
            // mirrors.
            if (name[0] != '.') ListLikeFind(path, paths);
        } else if (ContainsReportKey(name)) {
            paths.push_back(std::move(path));
        }
    }
    closedir(dir);
}

ssize_t ReadLeadingBytes(const std::string& path, char* buffer, std::size_t size) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return -1;
    const ssize_t n = read(fd, buffer, size);
    close(fd);
    return n;
}

std::vector<std::string> AllFilesBelow(const std::string& root) {
    std::vector<std::string> files;
    // Unlike ListLikeFind, the iterator throws std::filesystem::filesystem_error when a folder
    // cannot be opened.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace bench
