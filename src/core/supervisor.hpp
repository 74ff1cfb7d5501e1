// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The one-second supervisor: master login and the liveness count-downs.
#include <netinet/in.h>

#include <ctime>

#include "core/link_state.hpp"
#include "core/status_board.hpp"
#include "core/wakeup.hpp"

namespace corvane {

// One turn without its sleep. Sends the login "A" from audio_sock to master_audio
// when logged out while the repeater is alive; MasterIP is the text for the log line.
// A login starts an identification cycle and signals rdac_wake, on which
// repeater_rdac waits while no cycle runs. Logins are counted on board (when set).
void supervisor_turn(LinkState& state, int audio_sock, const sockaddr_in& master_audio,
                     const char* MasterIP, std::time_t now, int rdac_wake = rdac_wakeup_fd(),
                     StatusBoard* board = nullptr);

}  // namespace corvane
