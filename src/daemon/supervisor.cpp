// SPDX-License-Identifier: GPL-2.0-or-later
#include "daemon/supervisor.hpp"

#include <arpa/inet.h>

#include <cstdio>

#include "core/log_time.hpp"
#include "core/sockets.hpp"

namespace corvane {

namespace {

constexpr int32_t kLoginTimer = 30;

void log_in(LinkState& state, int audio_sock, const sockaddr_in& master_audio, const char* MasterIP,
            std::time_t now, int rdac_wake, StatusBoard* board) {
    LogTime stamp;
    log_time(stamp, now);
    std::printf("%s Sende Anmeldung an DMR Master  IP:%s\n", stamp, MasterIP);
    // The login is recorded before it goes out: the master's answer can reach
    // the 62006 reader before this thread runs again after the send, and an
    // answer to a login not yet recorded would be dropped (the count-down then
    // runs 30 s, not 15, and a master that restarts meanwhile is never logged
    // in to again).
    state.master_timer = kLoginTimer;
    state.master_online = 1;
    send_datagram(audio_sock, master_audio, &MASTER_LOGIN, 1);
    if (board != nullptr) board->login();
    state.Start_rdac = 1;
    wakeup_signal(rdac_wake);  // after the store, so the woken thread sees the cycle
}

bool login_due(const LinkState& state) { return state.master_online == 0 && state.motorola_repeater_online > 0; }

void count_down(LinkState& state) {
    if (state.master_online > 0) --state.master_timer;
    if (state.master_timer <= 1) {
        state.master_timer = 0;
        state.master_online = 0;
    }
    if (state.motorola_repeater_online > 0) --state.motorola_repeater_online;
    if (state.motorola_repeater_online <= 1) state.master_online = 0;
}

}  // namespace

void supervisor_turn(LinkState& state, int audio_sock, const sockaddr_in& master_audio,
                     const char* MasterIP, std::time_t now, int rdac_wake, StatusBoard* board) {
    if (login_due(state)) log_in(state, audio_sock, master_audio, MasterIP, now, rdac_wake, board);
    count_down(state);
}

void supervisor_turn(LinkState& state, int audio_sock, const sockaddr_in& master_audio, MasterLookup& lookup,
                     int64_t now_s, std::time_t wall, int rdac_wake, StatusBoard* board) {
    // A login attempt is made only while the master does not answer, so the
    // name is looked up once per login cycle, and at once when it moved.
    const bool known = master_lookup_retry(lookup, now_s);
    if (login_due(state)) {
        if (known) master_lookup(lookup, now_s);
        sockaddr_in to{};
        if (master_destination(master_audio, lookup.shared, to)) {
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &to.sin_addr, text, sizeof text);
            log_in(state, audio_sock, to, lookup.is_name ? text : lookup.name, wall, rdac_wake, board);
        }
    }
    count_down(state);
}

}  // namespace corvane
