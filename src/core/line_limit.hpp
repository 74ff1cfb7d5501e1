// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Lines that outside input makes the daemon print once per datagram (any host
// can send to the 62005 listener): at most PER_SECOND of them in any second of
// the monotonic clock; the datagrams beyond are counted and reported in one
// summary line a minute, so a flood cannot fill the journal and make journald
// drop the daemon's other lines.
#include <cstdint>

namespace corvane {

struct LineLimit {
    static constexpr unsigned PER_SECOND = 10;
    static constexpr int64_t SUMMARY_PERIOD_S = 60;

    int64_t second = -1;      // the second whose lines are counted
    unsigned in_second = 0;   // lines printed in it
    unsigned skipped = 0;     // datagrams not logged since the last summary
    int64_t summary_due_s = 0;  // when those are reported (valid while skipped > 0)

    // One datagram at now_s: true when its line may be printed.
    bool take(int64_t now_s) {
        if (now_s != second) {
            second = now_s;
            in_second = 0;
        }
        if (in_second < PER_SECOND) {
            ++in_second;
            return true;
        }
        if (skipped++ == 0) summary_due_s = now_s + SUMMARY_PERIOD_S;
        return false;
    }

    // The count for the summary line when one is due at now_s (then reset), else 0.
    unsigned summary(int64_t now_s) {
        if (skipped == 0 || now_s < summary_due_s) return 0;
        const unsigned n = skipped;
        skipped = 0;
        return n;
    }

    // When the next summary is due (monotonic seconds), or -1 when none waits.
    int64_t next_summary_s() const { return skipped > 0 ? summary_due_s : -1; }
};

}  // namespace corvane
