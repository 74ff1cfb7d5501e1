// SPDX-License-Identifier: GPL-2.0-or-later
#include "daemon/notify.hpp"

#include <systemd/sd-daemon.h>

#include <cstdio>

namespace corvane {

int64_t watchdog_interval_us() {
    uint64_t usec = 0;
    // 0 unset, < 0 malformed or meant for another process: no watchdog either way.
    if (sd_watchdog_enabled(0, &usec) <= 0) return 0;
    return static_cast<int64_t>(usec);
}

void notify_ready(NotifyState& state, int64_t now_us) {
    sd_notify(0, "READY=1");
    state.watchdog.arm(watchdog_interval_us(), now_us);
}

void notify_stopping() { sd_notify(0, "STOPPING=1"); }

void notify_turn(NotifyState& state, const NotifyInput& in, int64_t now_us) {
    // Without link state only the status line is skipped; the watchdog part below still runs.
    if (in.link != nullptr) {
        LinkView view;
        view.repeater = in.repeater;
        view.master_ip = in.master_ip;
        view.repeater_link = repeater_link(in.link->motorola_repeater_online, state.repeater_heard);
        view.master_logged_in = in.link->master_online > 0;
        StatusText text;
        format_status(text, view, in.calls);
        if (state.status.due(text, now_us)) {
            // The prefix takes 7 characters and the text at most 255, which with the NUL makes 263
            // of the 264 bytes.
            char message[STATUS_TEXT_LEN + 8];
            std::snprintf(message, sizeof message, "STATUS=%s", text.data());
            sd_notify(0, message);
        }
    }
    const bool fresh = heartbeats_fresh(in.heartbeats, now_us);
    // A false result from ping() does not say whether the ping was early or withheld, so due is
    // taken separately: a stall is named only when a ping was owed and a heartbeat was stale.
    const bool due = state.watchdog.due(now_us);
    if (state.watchdog.ping(now_us, fresh)) sd_notify(0, "WATCHDOG=1");
    // Without a word the journal would show the service manager's abort but
    // not which thread hung.
    name_stalls(state.stalls, in.heartbeats, now_us, due && !fresh);
}

}  // namespace corvane
