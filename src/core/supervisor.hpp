#pragma once
// The one-second supervisor: master login and the liveness count-downs.
#include <netinet/in.h>

#include <ctime>

#include "core/link_state.hpp"

namespace corvane {

// One turn without its sleep. Sends the login "A" from audio_sock to master_audio
// when logged out while the repeater is alive; MasterIP is the text for the log line.
void supervisor_turn(LinkState& state, int audio_sock, const sockaddr_in& master_audio,
                     const char* MasterIP, std::time_t now);

}  // namespace corvane
