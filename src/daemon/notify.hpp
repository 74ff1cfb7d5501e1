// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The service manager's side of the daemon (sd_notify), the one place that
// talks to it: READY=1 once start-up is complete, STOPPING=1 on a stop signal,
// the status line (status_line.hpp) when it changes, and WATCHDOG=1 as the
// watchdog decision (watchdog.hpp) allows. Outside systemd (NOTIFY_SOCKET
// unset) nothing is sent.
#include <netinet/in.h>

#include <cstdint>
#include <span>

#include "core/link_state.hpp"
#include "daemon/status_line.hpp"
#include "daemon/watchdog.hpp"

namespace corvane {

// The supervisor's notification state.
struct NotifyState {
    WatchdogPlan watchdog;
    StatusThrottle status;
    StallLines stalls;
    bool repeater_heard = false;
};

// The interval the service manager asks for (WATCHDOG_USEC), 0 without one.
int64_t watchdog_interval_us();

// What one supervisor turn hands the notify layer.
struct NotifyInput {
    const LinkState* link = nullptr;
    sockaddr_in repeater{};
    const char* master_ip = "";
    std::span<const CallInProgress> calls{};
    std::span<const int64_t> heartbeats{};
};

// Start: READY=1, then arms the watchdog (at now_us) when one is asked for.
void notify_ready(NotifyState& state, int64_t now_us);
// A stop signal arrived.
void notify_stopping();
// One supervisor turn at now_us: the status line when due, WATCHDOG=1 when due
// and every heartbeat is fresh; when a stale one withholds it, the stalled
// worker named in the log (name_stalls).
void notify_turn(NotifyState& state, const NotifyInput& in, int64_t now_us);

}  // namespace corvane
