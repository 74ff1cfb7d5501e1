// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The monotonic clock: what intervals are measured on, so that a step of the
// wall clock (a board without RTC syncing by NTP) can neither stretch a wait
// nor silence a timer.
#include <time.h>

#include <cstdint>

namespace corvane {

inline int64_t monotonic_now_us() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

inline int64_t monotonic_seconds() { return monotonic_now_us() / 1000000; }

}  // namespace corvane
