// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Liveness of both links, shared by the supervisor and the worker threads.
#include <atomic>
#include <cstdint>

namespace corvane {

// The one-byte login and keep-alive the daemon sends to the master's port 62006.
inline constexpr uint8_t MASTER_LOGIN = 0x41;  // "A"

struct LinkState {
    std::atomic<int32_t> master_online{0};             // 1 while logged in at the master
    std::atomic<int32_t> master_timer{0};              // seconds before the login is given up
    std::atomic<int32_t> motorola_repeater_online{0};  // seconds before the repeater counts as gone
    std::atomic<int32_t> Start_rdac{0};                // RDAC send counter; 1 starts a cycle
};

inline LinkState link_state;

// The repeater's link as the operator is told it (the status line, /status.json).
enum class RepeaterLink {
    registering,  // not heard since the start
    alive,        // keep-alive replies arrive within the count-down
    silent,       // it answered once and has stopped: registering again
};

constexpr RepeaterLink classify_repeater(int32_t repeater_online, bool ever_alive) {
    if (repeater_online > 0) return RepeaterLink::alive;
    return ever_alive ? RepeaterLink::silent : RepeaterLink::registering;
}

constexpr const char* repeater_link_name(RepeaterLink l) {
    switch (l) {
    case RepeaterLink::alive: return "alive";
    case RepeaterLink::silent: return "silent";
    case RepeaterLink::registering: break;
    }
    return "registering";
}

}  // namespace corvane
