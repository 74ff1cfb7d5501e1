// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The one-second supervisor: master login and the liveness count-downs.
#include <netinet/in.h>

#include <cstdint>
#include <ctime>

#include "core/link_state.hpp"
#include "core/status_board.hpp"
#include "core/wakeup.hpp"
#include "daemon/master_lookup.hpp"

namespace corvane {

// One turn without its sleep. Sends the login "A" from audio_sock to master_audio
// when logged out while the repeater is alive; MasterIP is the text for the log line.
// A login starts an identification cycle and signals rdac_wake, on which
// repeater_rdac waits while no cycle runs. Logins are counted on board (when set).
void supervisor_turn(LinkState& state, int audio_sock, const sockaddr_in& master_audio,
                     const char* MasterIP, std::time_t now, int rdac_wake = rdac_wakeup_fd(),
                     StatusBoard* board = nullptr);

// The same turn with the master's address from `lookup` (the daemon's): while
// no address is known, a lookup every MASTER_RETRY_SECONDS of now_s
// (monotonic) and no login; before each login attempt a name is looked up
// again, and the login goes to the address found, named in its line (a dotted
// quad: MasterIP as written) dated by `wall`. master_audio gives the port.
void supervisor_turn(LinkState& state, int audio_sock, const sockaddr_in& master_audio, MasterLookup& lookup,
                     int64_t now_s, std::time_t wall, int rdac_wake = rdac_wakeup_fd(), StatusBoard* board = nullptr);

}  // namespace corvane
