// SPDX-License-Identifier: GPL-2.0-or-later
#include "core/wakeup.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "core/monotonic.hpp"

namespace corvane {

// Waits in poll() and wakes sleeping threads through an eventfd: wakeup_signal adds one to its
// counter, and a single read in wakeup_drain returns the sum and resets it, so three signals
// before a drain give one wake-up.
int wait_until(std::span<pollfd> fds, int64_t deadline_us) {
    // A failed poll() may leave revents untouched, and the caller would then act on the previous
    // turn's readiness.
    for (pollfd& p : fds) p.revents = 0;
    return poll(fds.data(), fds.size(), poll_timeout_ms(deadline_us, monotonic_now_us()));
}

int wakeup_open() { return eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

void wakeup_signal(int fd) {
    if (fd < 0) return;
    const uint64_t one = 1;
    // A full counter is still readable, so a failed write loses nothing.
    [[maybe_unused]] const ssize_t n = write(fd, &one, sizeof one);
}

bool wakeup_drain(int fd) {
    if (fd < 0) return false;
    uint64_t count = 0;
    return read(fd, &count, sizeof count) == static_cast<ssize_t>(sizeof count) && count > 0;
}

int rdac_wakeup_fd() {
    static const int fd = wakeup_open();
    return fd;
}

}  // namespace corvane
