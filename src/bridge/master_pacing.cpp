// SPDX-License-Identifier: GPL-2.0-or-later
#include "bridge/master_pacing.hpp"

#include <cerrno>

namespace corvane {

// Supplies the default wall clock and sleep of MasterReaderClock.
std::time_t wall_now() { return std::time(nullptr); }

void sleep_for_us(int64_t us) {
    if (us <= 0) return;
    timespec left{static_cast<std::time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
    // A signal leaves the unslept time in left, so the loop sleeps only the remainder.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace corvane
