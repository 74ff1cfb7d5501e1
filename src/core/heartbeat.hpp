// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Worker heartbeats: each worker thread stamps the monotonic time at every
// turn, and no wait lasts longer than its bound, so an idle thread still turns.
// The supervisor reads the stamps to decide whether the daemon is alive (the
// systemd watchdog): one thread that stops turning is enough to stop the pings.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace corvane {

enum class Worker : uint8_t { link_reader, rdac, listener, master_reader };
inline constexpr std::size_t WORKERS = 4;

// Each worker's thread name (at most 15 characters), as `ps -L`, `top -H`, a
// debugger and the supervisor's stall line show it: what the thread listens to.
inline constexpr std::array<const char*, WORKERS> WORKER_THREAD_NAMES = {"cv-repeater", "cv-rdac", "cv-listener",
                                                                         "cv-network"};

// The longest any worker sleeps without input: its wait ends by then at the latest.
inline constexpr int64_t WAIT_BOUND_US = 5'000'000;
// A heartbeat older than its bound by more than this is stale: room for a long
// turn (a full batch of a flood) and a loaded machine.
inline constexpr int64_t HEARTBEAT_MARGIN_US = 5'000'000;

struct Heartbeats {
    // Monotonic microseconds of each worker's last turn; 0: not started.
    std::array<std::atomic<int64_t>, WORKERS> last_us{};

    void stamp(Worker w, int64_t now_us) {
        last_us[static_cast<std::size_t>(w)].store(now_us, std::memory_order_relaxed);
    }
    int64_t last(Worker w) const { return last_us[static_cast<std::size_t>(w)].load(std::memory_order_relaxed); }
};

inline Heartbeats heartbeats;

// deadline_us (NO_DEADLINE, -1, for none) capped to the wait bound from now_us.
constexpr int64_t bounded_deadline(int64_t deadline_us, int64_t now_us, int64_t bound_us = WAIT_BOUND_US) {
    const int64_t cap = now_us + bound_us;
    return deadline_us < 0 || deadline_us > cap ? cap : deadline_us;
}

}  // namespace corvane
