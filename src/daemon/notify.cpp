// SPDX-License-Identifier: GPL-2.0-or-later
#include "daemon/notify.hpp"

#include <arpa/inet.h>
#include <systemd/sd-daemon.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/log_priority.hpp"

namespace corvane {

namespace {

// Appends printf-style text at `used`, never past the end (cut, NUL-terminated).
template <typename... Args>
void append(StatusText& out, std::size_t& used, const char* format, Args... args) {
    // With one byte left only the NUL fits, so a full line turns later pieces into no-ops.
    if (used + 1 >= out.size()) return;
    const int n = std::snprintf(out.data() + used, out.size() - used, format, args...);
    if (n < 0) return;
    // snprintf returns the length it wanted, not what it stored, so the sum is clamped: with 256
    // bytes, used 250 and a 20-character piece, `used` becomes 255, the place of the NUL.
    used = std::min(out.size() - 1, used + static_cast<std::size_t>(n));
}

const char* repeater_word(RepeaterLink l) {
    switch (l) {
    case RepeaterLink::alive: return "alive";
    case RepeaterLink::silent: return "silent";
    case RepeaterLink::registering: break;
    }
    return "registering";
}

}  // namespace

void format_status(StatusText& out, const LinkView& link, std::span<const CallInProgress> calls) {
    std::size_t used = 0;
    out[0] = '\0';
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &link.repeater.sin_addr, ip, sizeof ip);
    append(out, used, "repeater %s:%u %s, master %s %s", ip, static_cast<unsigned>(ntohs(link.repeater.sin_port)),
           repeater_word(link.repeater_link), link.master_ip, link.master_logged_in ? "logged in" : "not logged in");
    for (std::size_t i = 0; i < calls.size() && i < MAX_CALLS_SHOWN; ++i) {
        const CallInProgress& c = calls[i];
        append(out, used, ", TS%u call %u -> %u from the %s", static_cast<unsigned>(c.slot),
               static_cast<unsigned>(c.source), static_cast<unsigned>(c.destination),
               c.direction == CallDirection::network_to_repeater ? "master" : "repeater");
    }
}

RepeaterLink repeater_link(int32_t repeater_online, bool& heard) {
    if (repeater_online > 0) {
        heard = true;
        return RepeaterLink::alive;
    }
    // A count-down at 0 or below has two meanings, and only `heard` tells them apart. It is not
    // cleared here, so a repeater that answered once is never shown as registering again.
    return heard ? RepeaterLink::silent : RepeaterLink::registering;
}

bool StatusThrottle::due(const StatusText& text, int64_t now_us) {
    // The comparison ends at the NUL because notify_turn hands in a buffer it has not cleared;
    // whatever follows the NUL must not count as a change.
    if (sent && std::strcmp(text.data(), last.data()) == 0) return false;
    // A change inside the gap is refused but not queued, and `last` stays as it was, so a later
    // turn still sees the difference. Sent at 5,000,000, a change at 5,400,000 waits until
    // 6,000,000; if the text has reverted by then, nothing goes out.
    if (sent && now_us - last_sent_us < STATUS_MIN_GAP_US) return false;
    last = text;
    last_sent_us = now_us;
    sent = true;
    return true;
}

bool heartbeats_fresh(std::span<const int64_t> last_us, int64_t now_us, int64_t max_age_us) {
    // An age of exactly max_age_us already counts as stale. An empty span, or one holding just
    // zeros, is fresh.
    for (const int64_t t : last_us)
        if (t != 0 && now_us - t >= max_age_us) return false;
    return true;
}

void WatchdogPlan::arm(int64_t watchdog_usec, int64_t now_us) {
    // Zero or a negative interval becomes 0, which due() and ping() both take as no watchdog.
    interval_us = watchdog_usec > 0 ? watchdog_usec : 0;
    next_ping_us = now_us + interval_us / 2;
}

int name_stalls(StallLines& lines, std::span<const int64_t> last_us, int64_t now_us, bool withheld,
                int64_t max_age_us) {
    int printed = 0;
    // The second bound protects `named` and WORKER_THREAD_NAMES, which are indexed by worker, from
    // a longer span.
    for (std::size_t w = 0; w < last_us.size() && w < WORKERS; ++w) {
        const int64_t t = last_us[w];
        // This must stay the same test as in heartbeats_fresh; if the two differed, a ping could
        // be withheld with no thread named.
        const bool stale = t != 0 && now_us - t >= max_age_us;
        if (!stale) {
            // Recovery clears the mark even on turns when no ping is withheld, so the next stall
            // is reported again.
            lines.named[w] = false;
            continue;
        }
        if (!withheld || lines.named[w]) continue;
        lines.named[w] = true;
        std::printf("%sThread %s has not turned for %lld s: the watchdog ping is withheld\n", log_prefix(Severity::error),
                    WORKER_THREAD_NAMES[w], static_cast<long long>((now_us - t) / 1'000'000));
        ++printed;
    }
    return printed;
}

bool WatchdogPlan::ping(int64_t now_us, bool all_fresh) {
    // Returning before next_ping_us moves keeps a withheld ping due, so it goes out on the first
    // turn after the heartbeats recover.
    if (interval_us <= 0 || now_us < next_ping_us || !all_fresh) return false;
    // The next ping counts from the actual send, not from the missed due time, so a late turn
    // causes no burst. With a 30 s interval, a ping due at 16 s but sent at 17 s puts the next one
    // at 32 s.
    next_ping_us = now_us + interval_us / 2;
    return true;
}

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

std::array<int64_t, WORKERS> heartbeat_readings(const Heartbeats& h) {
    std::array<int64_t, WORKERS> out{};
    // Relaxed order is enough because each stamp is judged on its own age and guards no other
    // data. The array is not a snapshot of one instant.
    for (std::size_t i = 0; i < WORKERS; ++i) out[i] = h.last_us[i].load(std::memory_order_relaxed);
    return out;
}

std::size_t status_line_calls(const CallsNow& calls, std::span<CallInProgress> out) {
    std::size_t n = 0;
    for (std::size_t slot = 0; slot < BOARD_SLOTS; ++slot)
        for (const CallDirection d : {CallDirection::repeater_to_network, CallDirection::network_to_repeater}) {
            const CallNow& c = calls[static_cast<std::size_t>(d)][slot];
            // Once `out` is full the scan goes on without writing, so the calls that come first in
            // the order are the ones kept.
            if (!c.active || n == out.size()) continue;
            out[n++] = {static_cast<uint8_t>(slot + 1), c.ids.source, c.ids.destination, d};
        }
    return n;
}

}  // namespace corvane
