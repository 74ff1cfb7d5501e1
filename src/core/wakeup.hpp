// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Waiting without timers: a thread sleeps in poll() on its socket (and, where
// another thread must reach it, a wake-up descriptor) until input arrives or
// its next deadline on the monotonic clock, so it wakes only for work.
#include <poll.h>

#include <cstdint>
#include <span>

namespace corvane {

// A turn that needs no timed run, only input.
inline constexpr int64_t NO_DEADLINE = -1;

// The poll() timeout from now_us until deadline_us, both on the monotonic
// clock: rounded up to whole milliseconds so a wait never ends before its
// deadline (an early wake would find nothing due and wait again); 0 when the
// deadline has passed, -1 (for ever) for NO_DEADLINE.
constexpr int poll_timeout_ms(int64_t deadline_us, int64_t now_us) {
    if (deadline_us < 0) return -1;
    if (deadline_us <= now_us) return 0;
    const int64_t ms = (deadline_us - now_us + 999) / 1000;
    constexpr int64_t kMax = 1 << 30;  // about 12 days: poll's int, and then the caller looks again
    return static_cast<int>(ms < kMax ? ms : kMax);
}

// Sleeps until one of fds is readable or deadline_us has passed (NO_DEADLINE:
// only input ends the wait). Entries with fd -1 are ignored, as poll() does.
// Returns the number of readable entries, 0 on the deadline, -1 on an
// interrupted or failed wait (the caller's next turn looks again).
int wait_until(std::span<pollfd> fds, int64_t deadline_us);

// A non-blocking eventfd, or -1 when none can be made.
int wakeup_open();

// Makes fd readable until it is drained; -1 does nothing. Never blocks.
void wakeup_signal(int fd);

// Reads every pending signal; true when there was one.
bool wakeup_drain(int fd);

// The descriptor on which the supervisor announces a new identification
// cycle to repeater_rdac; made on first use, the same for every caller.
int rdac_wakeup_fd();

}  // namespace corvane
