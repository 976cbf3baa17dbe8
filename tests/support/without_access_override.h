// For POSIX tests of permission failures: run as root, a process ignores
// file permissions, so a "permission denied" case would pass unnoticed.
#pragma once

#include <linux/capability.h>

namespace test_support {

// For its lifetime, takes from this thread the power to ignore file
// permissions, so that a test run as root meets the same "permission denied"
// as an ordinary user. Does nothing for an ordinary user. active() is false
// when the power could not be dropped (the test should skip).
class WithoutAccessOverride {
  public:
    WithoutAccessOverride();
    ~WithoutAccessOverride();
    WithoutAccessOverride(const WithoutAccessOverride&) = delete;
    WithoutAccessOverride& operator=(const WithoutAccessOverride&) = delete;
    bool active() const { return active_; }

  private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool active_ = false;
    bool dropped_ = false;
};

}  // namespace test_support
