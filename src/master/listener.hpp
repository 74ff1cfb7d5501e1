#pragma once
// The master service port 62005: whatever arrives is only logged.

namespace corvane {

// One turn without its 2 ms sleep; returns whether a datagram was logged.
bool listener_turn(int service_sock);

void* localrepeater_handler(void*);

}  // namespace corvane
