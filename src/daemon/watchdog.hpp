// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The watchdog decision: WATCHDOG=1 falls due at half the service manager's
// interval and goes out only while every started worker's heartbeat is fresh;
// a stale one withholds it and is named in the log once per stall.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/heartbeat.hpp"

namespace corvane {

// Whether every heartbeat in `last_us` (0: the thread was not started, not
// checked) is younger than max_age_us at now_us.
bool heartbeats_fresh(std::span<const int64_t> last_us, int64_t now_us,
                      int64_t max_age_us = WAIT_BOUND_US + HEARTBEAT_MARGIN_US);

struct WatchdogPlan {
    int64_t interval_us = 0;   // WATCHDOG_USEC; 0: no watchdog, nothing is sent
    int64_t next_ping_us = 0;  // the next WATCHDOG=1 is due then

    // Pings fall due at half the interval from now_us on.
    void arm(int64_t watchdog_usec, int64_t now_us);
    // Whether WATCHDOG=1 goes out at now_us: due and every heartbeat fresh. A
    // stale heartbeat holds the ping back (and the next one stays due), so the
    // service manager ends the daemon once the interval has passed.
    bool ping(int64_t now_us, bool all_fresh);
    // Whether a ping is due at now_us (a watchdog is asked for and its time has come).
    bool due(int64_t now_us) const { return interval_us > 0 && now_us >= next_ping_us; }
};

// Which workers' stalls have been named in the log: a stall is named once,
// and again only after the worker has turned since.
struct StallLines {
    std::array<bool, WORKERS> named{};
};

// When the ping is withheld (`withheld`), one line at priority err for each
// worker in `last_us` (indexed by Worker) stale at now_us and not yet named:
// "Thread cv-network has not turned for 12 s: the watchdog ping is withheld".
// A worker fresh again may be named anew. Returns the number of lines printed.
int name_stalls(StallLines& lines, std::span<const int64_t> last_us, int64_t now_us, bool withheld,
                int64_t max_age_us = WAIT_BOUND_US + HEARTBEAT_MARGIN_US);

// The stamps of the workers as one array (for notify_turn).
std::array<int64_t, WORKERS> heartbeat_readings(const Heartbeats& h);

}  // namespace corvane
