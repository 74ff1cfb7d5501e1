// SPDX-License-Identifier: GPL-2.0-or-later
#include "daemon/watchdog.hpp"

#include "core/log_priority.hpp"

namespace corvane {

namespace {

// A started worker (stamp not 0) whose stamp is max_age_us old or older.
bool stale(int64_t last_us, int64_t now_us, int64_t max_age_us) { return last_us != 0 && now_us - last_us >= max_age_us; }

}  // namespace

// An empty span, or one holding only zeros, counts as fresh, so pings are not held back before a
// worker has started.
bool heartbeats_fresh(std::span<const int64_t> last_us, int64_t now_us, int64_t max_age_us) {
    for (const int64_t t : last_us)
        if (stale(t, now_us, max_age_us)) return false;
    return true;
}

void WatchdogPlan::arm(int64_t watchdog_usec, int64_t now_us) {
    interval_us = watchdog_usec > 0 ? watchdog_usec : 0;
    // For an interval of 30 s the first ping falls due 15 s after now_us.
    next_ping_us = now_us + interval_us / 2;
}

int name_stalls(StallLines& lines, std::span<const int64_t> last_us, int64_t now_us, bool withheld,
                int64_t max_age_us) {
    int printed = 0;
    for (std::size_t w = 0; w < last_us.size() && w < WORKERS; ++w) {
        const int64_t t = last_us[w];
        if (!stale(t, now_us, max_age_us)) {
            // Cleared even when nothing is withheld, so a later stall gets its own line.
            lines.named[w] = false;
            continue;
        }
        // A stall seen while pings still go out is not marked, so it is named once withholding
        // begins.
        if (!withheld || lines.named[w]) continue;
        lines.named[w] = true;
        log_line(Severity::error, "Thread %s has not turned for %lld s: the watchdog ping is withheld\n",
                 WORKER_THREAD_NAMES[w], static_cast<long long>((now_us - t) / 1'000'000));
        ++printed;
    }
    return printed;
}

bool WatchdogPlan::ping(int64_t now_us, bool all_fresh) {
    // Returning here leaves next_ping_us alone, so a held ping goes out on the first call with
    // all_fresh set.
    if (interval_us <= 0 || now_us < next_ping_us || !all_fresh) return false;
    // Counted from now_us rather than the missed due time, so a late ping is not followed by a
    // burst.
    next_ping_us = now_us + interval_us / 2;
    return true;
}

std::array<int64_t, WORKERS> heartbeat_readings(const Heartbeats& h) {
    std::array<int64_t, WORKERS> out{};
    // Each stamp is loaded atomically by itself; the array is not a snapshot of one instant.
    for (std::size_t i = 0; i < WORKERS; ++i) out[i] = h.last_us[i].load(std::memory_order_relaxed);
    return out;
}

}  // namespace corvane
