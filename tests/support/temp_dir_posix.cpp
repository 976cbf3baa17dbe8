#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace test_support {

// /dev/shm is a tmpfs on most Linux systems.
std::string OtherFileSystemFolder() {
    const std::string temp = TextOf(fs::temp_directory_path());
    struct stat tempStat {
    }, shmStat{};
    if (::stat("/dev/shm", &shmStat) != 0 || ::stat(temp.c_str(), &tempStat) != 0) return {};
    if (tempStat.st_dev == shmStat.st_dev || ::access("/dev/shm", W_OK) != 0) return {};
    return "/dev/shm";
}

}  // namespace test_support
