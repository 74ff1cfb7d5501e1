// SPDX-License-Identifier: GPL-2.0-or-later
#include "daemon/status_line.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace corvane {

namespace {

// Appends printf-style text at `used`, never past the end (cut, NUL-terminated).
template <typename... Args>
void append(StatusText& out, std::size_t& used, const char* format, Args... args) {
    if (used + 1 >= out.size()) return;
    const int n = std::snprintf(out.data() + used, out.size() - used, format, args...);
    if (n < 0) return;
    used = std::min(out.size() - 1, used + static_cast<std::size_t>(n));
}

}  // namespace

void format_status(StatusText& out, const LinkView& link, std::span<const CallInProgress> calls) {
    std::size_t used = 0;
    out[0] = '\0';
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &link.repeater.sin_addr, ip, sizeof ip);
    append(out, used, "repeater %s:%u %s, master %s %s", ip, static_cast<unsigned>(ntohs(link.repeater.sin_port)),
           repeater_link_name(link.repeater_link), link.master_ip, link.master_logged_in ? "logged in" : "not logged in");
    for (std::size_t i = 0; i < calls.size() && i < MAX_CALLS_SHOWN; ++i) {
        const CallInProgress& c = calls[i];
        append(out, used, ", TS%u call %u -> %u from the %s", static_cast<unsigned>(c.slot),
               static_cast<unsigned>(c.source), static_cast<unsigned>(c.destination),
               c.direction == CallDirection::network_to_repeater ? "master" : "repeater");
    }
}

RepeaterLink repeater_link(int32_t repeater_online, bool& heard) {
    heard = heard || repeater_online > 0;
    return classify_repeater(repeater_online, heard);
}

bool StatusThrottle::due(const StatusText& text, int64_t now_us) {
    if (sent && std::strcmp(text.data(), last.data()) == 0) return false;
    if (sent && now_us - last_sent_us < STATUS_MIN_GAP_US) return false;
    last = text;
    last_sent_us = now_us;
    sent = true;
    return true;
}

std::size_t status_line_calls(const CallsNow& calls, std::span<CallInProgress> out) {
    std::size_t n = 0;
    for (std::size_t slot = 0; slot < BOARD_SLOTS; ++slot)
        for (const CallDirection d : {CallDirection::repeater_to_network, CallDirection::network_to_repeater}) {
            const CallNow& c = calls[static_cast<std::size_t>(d)][slot];
            if (!c.active || n == out.size()) continue;
            out[n++] = {static_cast<uint8_t>(slot + 1), c.ids.source, c.ids.destination, d};
        }
    return n;
}

}  // namespace corvane
