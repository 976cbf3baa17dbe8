// A mount of rptscan-test-fs (tests/support/test_fs) for one test: the
// folder `backing` seen at `mountPoint` through a file system that answers
// short reads, waits before each request as a share does, and counts the
// requests it serves. POSIX only; needs the right to mount (root, or
// fusermount3). A test skips, with `problem()`, when the mount cannot be made.
#pragma once

#include <sys/types.h>

#include <string>

#include "support/temp_dir.h"

namespace test_support {

class TestFsMount {
  public:
    struct Settings {
        std::size_t maxRead = 0;  // bytes a read answers at most; 0: no limit
        long delayUs = 0;         // the wait before each request
        int threads = 16;         // the threads that serve requests
    };

    TestFsMount(const std::string& backing, const std::string& mountPoint,
                const Settings& settings);
    // Unmounts, when still mounted.
    ~TestFsMount();
    TestFsMount(const TestFsMount&) = delete;
    TestFsMount& operator=(const TestFsMount&) = delete;

    bool mounted() const { return pid_ > 0; }
    // Why the mount could not be made.
    const std::string& problem() const { return problem_; }

    // Unmounts and answers the file system's request counts ("requests N",
    // then one line per kind of request).
    std::string Unmount();

  private:
    TempDir files_;  // the file system's log and request counts
    std::string mountPoint_;
    std::string counts_;
    std::string log_;
    pid_t pid_ = -1;
    std::string problem_;
};

}  // namespace test_support
