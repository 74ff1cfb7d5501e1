// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The master service port 62005: whatever arrives is only logged, one line a
// datagram, but at most LineLimit::PER_SECOND lines a second (any host can
// send here); the rest is counted and summed up in one line a minute.
#include <cstdint>

#include "core/line_limit.hpp"

namespace corvane {

struct ListenerState {
    LineLimit lines;
};

// One turn at now_us (monotonic): one datagram read without waiting and its
// line if the limit allows, then the summary line if one is due. Returns
// whether a datagram was read.
bool listener_turn(ListenerState& state, int service_sock, int64_t now_us);

// When the thread must turn without input: the next summary or the wait bound.
int64_t listener_deadline(const ListenerState& state, int64_t now_us);

// Waits until a datagram is waiting on service_sock (true) or timeout_ms has
// passed (false; -1 waits for ever). The thread sleeps here between datagrams
// instead of polling the socket every few milliseconds.
bool listener_wait(int service_sock, int timeout_ms = -1);

void* localrepeater_handler(void*);

}  // namespace corvane
