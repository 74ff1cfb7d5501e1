// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What one answer of the status server shows: a snapshot of the board, the
// link state and the configuration, taken once per request on the server's
// thread. The builders below are plain functions of it.
#include <cstdint>
#include <string>

#include "core/config.hpp"
#include "core/link_state.hpp"
#include "core/master_address.hpp"
#include "core/status_board.hpp"

namespace corvane {

// Where the view's facts come from; the daemon's own process-wide values.
struct StatusSources {
    const StatusBoard* board = nullptr;
    const LinkState* link = nullptr;
    const Config* config = nullptr;
    int64_t start_ms = 0;  // wall clock at the start, ms since the epoch
    int64_t start_us = 0;  // monotonic at the start
    int64_t (*wall_ms)() = board_wall_ms;
    int64_t (*monotonic_us)() = nullptr;  // nullptr: monotonic_now_us
    // The master's current address (it follows a MasterIP name); nullptr: MasterIP as written.
    const MasterAddress* master = nullptr;
};

struct StatusView {
    BoardSnapshot board;
    const Config* config = nullptr;
    int64_t start_ms = 0;
    int64_t now_ms = 0;
    int64_t uptime_ms = 0;
    int64_t now_us = 0;
    bool master_logged_in = false;
    RepeaterLink repeater = RepeaterLink::registering;  // alive: keep-alive replies within the count-down
    char master_buffer[16] = {};
    const char* master_address = nullptr;  // MasterIP or the buffer; nullptr while a name has not resolved
};

void take_view(const StatusSources& sources, StatusView& out);

const char* direction_name(CallDirection d);  // repeater_to_network / network_to_repeater

// ISO 8601 UTC with milliseconds, e.g. 2026-12-19T03:04:05.678Z.
std::string iso_time(int64_t wall_ms);

// The answers of /status.json and /metrics.
std::string status_json(const StatusView& view);
std::string status_metrics(const StatusView& view);

}  // namespace corvane
