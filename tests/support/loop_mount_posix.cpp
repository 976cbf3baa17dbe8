/*
 * Builds a loop-mounted file system for one test. It checks for root, creates an image file of
 * `mib` MiB, formats it with mkfs.TYPE, and mounts it with mount -o loop. It stops at the first
 * failure, with problem_ set and mounted_ left false.
 */
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>

#include "support/loop_mount.h"
#include "support/run_program.h"

namespace test_support {

LoopMount::LoopMount(const std::string& type, int mib) : mountPoint_(dir_ / "mnt") {
    if (::geteuid() != 0) {
        problem_ = "mounting a loop image needs root";
        return;
    }
    const std::string image = dir_ / "image";
    std::filesystem::create_directory(mountPoint_);
    WriteFile(image, "");
    // The shift multiplies by 1048576, so 64 gives a 64 MiB image.
    std::filesystem::resize_file(image, static_cast<std::uintmax_t>(mib) << 20);
    const std::string mkfs = "/usr/sbin/mkfs." + type;
    const Result made = RunProgram(mkfs, {"-q", "-F", image});
    if (made.status != 0) {
        problem_ = mkfs + " failed: " + made.err;
        return;
    }
    const Result mount = RunProgram("/bin/mount", {"-o", "loop", image, mountPoint_});
    if (mount.status != 0) {
        problem_ = "the loop image could not be mounted: " + mount.err;
        return;
    }
    mounted_ = true;
}

LoopMount::~LoopMount() {
    if (!mounted_) return;
    // A mount that cannot be unmounted plainly, for example because it is busy, is detached lazily
    // instead.
    if (::umount2(mountPoint_.c_str(), 0) != 0) ::umount2(mountPoint_.c_str(), MNT_DETACH);
}

}  // namespace test_support
