// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The service manager's side of the daemon (sd_notify): READY=1 once start-up
// is complete, STOPPING=1 on a stop signal, a STATUS= line that says whether
// the links work, and WATCHDOG=1 while every worker thread still turns.
// Outside systemd (NOTIFY_SOCKET unset) nothing is sent. The text of the status
// line and the watchdog decision are plain functions over their inputs, so
// tests drive them with a fake clock.
#include <netinet/in.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/heartbeat.hpp"
#include "core/link_state.hpp"
#include "core/status_board.hpp"

namespace corvane {

// One call being bridged, as the status line names it.
struct CallInProgress {
    uint8_t slot = 2;  // timeslot 1 or 2
    uint32_t source = 0;
    uint32_t destination = 0;
    CallDirection direction = CallDirection::repeater_to_network;
};

// Calls shown at most (two slots, each way).
inline constexpr std::size_t MAX_CALLS_SHOWN = 4;

// Fills `out` with the calls in progress; returns how many it wrote.
using CallsInProgress = std::size_t (*)(std::span<CallInProgress> out);

// The board's calls in progress as the status line names them: timeslot 1
// before 2, on each slot the call from the repeater first; at most out.size().
std::size_t status_line_calls(const CallsNow& calls, std::span<CallInProgress> out);

enum class RepeaterLink {
    registering,  // not heard since the start
    alive,        // keep-alive replies arrive
    silent,       // it answered once and has stopped: registering again
};

// What the status line reports.
struct LinkView {
    sockaddr_in repeater{};          // RptrIP:RptrPort
    const char* master_ip = "";      // MasterIP as configured
    RepeaterLink repeater_link = RepeaterLink::registering;
    bool master_logged_in = false;
};

inline constexpr std::size_t STATUS_TEXT_LEN = 256;
using StatusText = std::array<char, STATUS_TEXT_LEN>;

// The one-line summary, e.g. "repeater 192.0.2.2:50000 alive, master
// 192.0.2.3 logged in, TS2 call 2620501 -> 9 from the repeater"; cut to fit.
void format_status(StatusText& out, const LinkView& link, std::span<const CallInProgress> calls);

// The repeater's state for the line from its liveness count-down;
// `heard` remembers whether it was ever alive (set here).
RepeaterLink repeater_link(int32_t repeater_online, bool& heard);

// A status line goes out when its text changed, at most once a second.
inline constexpr int64_t STATUS_MIN_GAP_US = 1'000'000;

struct StatusThrottle {
    StatusText last{};        // the text last sent
    int64_t last_sent_us = 0;
    bool sent = false;

    // Whether `text` is to be sent at now_us; if so it becomes the last sent.
    bool due(const StatusText& text, int64_t now_us);
};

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

// The stamps of the workers as one array (for notify_turn).
std::array<int64_t, WORKERS> heartbeat_readings(const Heartbeats& h);

}  // namespace corvane
