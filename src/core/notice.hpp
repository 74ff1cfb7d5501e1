// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Operator notices for conditions that repeat (a wrong key, a silent
// repeater): one line at most once a period, carrying the number of events
// since the last line, so the log shows the problem without flooding.
#include <cstdint>

namespace corvane {

inline constexpr int64_t NOTICE_PERIOD_S = 60;

struct RateLimitedNotice {
    unsigned pending = 0;  // events not yet reported
    int64_t last_s = 0;    // when the last line was printed
    bool printed = false;  // whether any line was printed yet

    // Counts one event at now_s. Returns the count to report when a line is
    // due (the first event, or the first one a period after the last line),
    // else 0.
    unsigned note(int64_t now_s, int64_t period_s = NOTICE_PERIOD_S) {
        ++pending;
        if (printed && now_s - last_s < period_s) return 0;
        const unsigned n = pending;
        pending = 0;
        last_s = now_s;
        printed = true;
        return n;
    }
};

}  // namespace corvane
