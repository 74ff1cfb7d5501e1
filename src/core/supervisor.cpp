// SPDX-License-Identifier: GPL-2.0-or-later
#include "core/supervisor.hpp"

#include <cstdio>

#include "core/log_time.hpp"
#include "core/sockets.hpp"

namespace corvane {

// Keeps the master login alive by count-down. A turn logs in when the master is offline and the
// repeater's count is above zero, then lowers both counts and marks the master offline once either
// has run down to 1 or less.
LinkState link_state;

namespace {

constexpr int32_t kLoginTimer = 30;

void log_in(LinkState& state, int audio_sock, const sockaddr_in& master_audio, const char* MasterIP,
            std::time_t now, int rdac_wake, StatusBoard* board) {
    LogTime stamp;
    log_time(stamp, now);
    std::printf("%s Sende Anmeldung an DMR Master  IP:%s\n", stamp, MasterIP);
    send_datagram(audio_sock, master_audio, &MASTER_LOGIN, 1);
    if (board != nullptr) board->login();
    state.master_timer = kLoginTimer;
    state.master_online = 1;
    state.Start_rdac = 1;
    wakeup_signal(rdac_wake);  // after the store, so the woken thread sees the cycle
}

}  // namespace

void supervisor_turn(LinkState& state, int audio_sock, const sockaddr_in& master_audio,
                     const char* MasterIP, std::time_t now, int rdac_wake, StatusBoard* board) {
    if (state.master_online == 0 && state.motorola_repeater_online > 0)
        log_in(state, audio_sock, master_audio, MasterIP, now, rdac_wake, board);
    // The login comes first, so a fresh timer drops from 30 to 29 in the same turn. Unless
    // something raises it, it reaches 1 on the 29th turn, and the next turn logs in again if the
    // repeater is still alive.
    if (state.master_online > 0) --state.master_timer;
    if (state.master_timer <= 1) {
        state.master_timer = 0;
        state.master_online = 0;
    }
    if (state.motorola_repeater_online > 0) --state.motorola_repeater_online;
    if (state.motorola_repeater_online <= 1) state.master_online = 0;
}

}  // namespace corvane
