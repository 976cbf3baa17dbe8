// A file system of its own for one test: an image file in a temporary
// folder, made with mkfs and mounted through a loop device, so that a test
// can move files to a real file system of a chosen kind (ext4 with extended
// attributes and ACLs). POSIX only; needs root. A test
// skips, with `problem()`, when the mount cannot be made.
#pragma once

#include <string>

#include "support/temp_dir.h"

namespace test_support {

class LoopMount {
  public:
    // `type` is what mkfs.TYPE makes ("ext4"); `mib` the image size.
    LoopMount(const std::string& type, int mib);
    ~LoopMount();
    LoopMount(const LoopMount&) = delete;
    LoopMount& operator=(const LoopMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& problem() const { return problem_; }
    // The mounted file system's root, without a trailing separator.
    const std::string& path() const { return mountPoint_; }

  private:
    TempDir dir_;
    std::string mountPoint_;
    bool mounted_ = false;
    std::string problem_;
};

}  // namespace test_support
