// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The service manager's status line (STATUS=): what it says of both links and
// the calls in progress, and when a changed text goes out. Plain functions over
// their inputs, so tests drive them with a fake clock.
#include <netinet/in.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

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

// The board's calls in progress as the status line names them: timeslot 1
// before 2, on each slot the call from the repeater first; at most out.size().
std::size_t status_line_calls(const CallsNow& calls, std::span<CallInProgress> out);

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

}  // namespace corvane
