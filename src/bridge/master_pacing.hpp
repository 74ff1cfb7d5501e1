// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Time as the master voice reader sees it. Intervals (pacing, transmit
// timeout) are measured on the monotonic clock, so a step of the wall clock
// can neither make the thread sleep for the size of the step nor keep a call
// locked; the wall clock only dates log lines and seeds the call-control bytes.
#include <cstdint>
#include <ctime>

#include "core/monotonic.hpp"

namespace corvane {

std::time_t wall_now();
void sleep_for_us(int64_t us);

// Replaceable so that tests drive pacing and the timeout without sleeping.
struct MasterReaderClock {
    int64_t (*monotonic_us)() = monotonic_now_us;
    std::time_t (*wall)() = wall_now;
    void (*sleep_us)(int64_t) = sleep_for_us;
};

inline constexpr int64_t PACING_TARGET_US = 60000;
inline constexpr int64_t VOICE_TIMEOUT_SECONDS = 2;

// Compares whole seconds: 10.999 s -> 13.000 s has timed out, 10.000 s -> 12.999 s has not.
constexpr bool voice_timed_out(int64_t now_us, int64_t last_voice_us) {
    return now_us / 1000000 - last_voice_us / 1000000 > VOICE_TIMEOUT_SECONDS;
}

}  // namespace corvane
