/*
 * Clears three permission-override capabilities from the thread's effective set through raw capget
 * and capset calls, keeping the earlier sets so that the destructor can restore them.
 */
#include <sys/syscall.h>
#include <unistd.h>

#include <initializer_list>

#include "support/without_access_override.h"

namespace test_support {

WithoutAccessOverride::WithoutAccessOverride() {
    if (::geteuid() != 0) {
        active_ = true;
        return;
    }
    header_ = {_LINUX_CAPABILITY_VERSION_3, 0};
    // If capget fails, `active_` stays false and the test should skip.
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        // Version 3 spreads the bits over two 32-bit words, so CAP_DAC_OVERRIDE (1) clears bit 1
        // of word 0.
        reduced[cap / 32].effective &= ~(1u << (cap % 32));
    }
    active_ = dropped_ = ::syscall(SYS_capset, &header_, reduced) == 0;
}

WithoutAccessOverride::~WithoutAccessOverride() {
    if (dropped_) ::syscall(SYS_capset, &header_, saved_);
}

}  // namespace test_support
