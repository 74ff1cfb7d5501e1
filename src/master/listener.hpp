// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The master service port 62005: whatever arrives is only logged.

namespace corvane {

// One turn: one datagram read without waiting; returns whether one was logged.
bool listener_turn(int service_sock);

// Waits until a datagram is waiting on service_sock (true) or timeout_ms has
// passed (false; -1 waits for ever). The thread sleeps here between datagrams
// instead of polling the socket every few milliseconds.
bool listener_wait(int service_sock, int timeout_ms = -1);

void* localrepeater_handler(void*);

}  // namespace corvane
