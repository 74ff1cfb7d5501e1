// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>


#include "core/monotonic.hpp"
#include "core/wakeup.hpp"

namespace corvane {
namespace {

// Checks how a microsecond deadline becomes poll's millisecond time-out, then waits on a real
// wakeup descriptor until the deadline, a signal or an already passed time ends the wait.
TEST(PollTimeout, RoundsUpSoAWaitNeverEndsEarly) {
    struct Case {
        int64_t deadline, now;
        int ms;
    };
    // No deadline gives -1, poll's endless wait. A remainder of 1001 us becomes 2 ms, and a huge
    // one is capped at 1 << 30 to fit an int.
    for (const Case& c : {Case{NO_DEADLINE, 5, -1}, Case{100, 100, 0}, Case{100, 250, 0}, Case{101, 100, 1},
                          Case{1'100, 100, 1}, Case{1'101, 100, 2}, Case{5'000'000, 0, 5'000},
                          Case{int64_t{1} << 50, 0, 1 << 30}})
        EXPECT_EQ(poll_timeout_ms(c.deadline, c.now), c.ms) << c.deadline << " at " << c.now;
}

TEST(WaitUntil, EndsAtTheDeadlineOrOnInput) {
    const int fd = wakeup_open();
    ASSERT_GE(fd, 0);
    pollfd p{fd, POLLIN, 0};
    const int64_t t0 = monotonic_now_us();
    EXPECT_EQ(wait_until(std::span(&p, 1), t0 + 30'000), 0);
    EXPECT_GE(monotonic_now_us() - t0, 30'000) << "not before its deadline";
    wakeup_signal(fd);
    // The signal came before the wait and stays pending, so even an endless wait returns.
    EXPECT_EQ(wait_until(std::span(&p, 1), NO_DEADLINE), 1);
    EXPECT_TRUE(wakeup_drain(fd));
    EXPECT_EQ(wait_until(std::span(&p, 1), monotonic_now_us()), 0) << "drained; a passed deadline returns at once";
    close(fd);
}

}  // namespace
}  // namespace corvane
