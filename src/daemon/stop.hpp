// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The clean stop: SIGTERM and SIGINT are blocked in every thread and taken by
// the supervisor between its turns, which de-registers at the repeater, says
// so and ends the process with status 0.
#include <netinet/in.h>
#include <signal.h>

#include <cstdint>
#include <ctime>
#include <span>

namespace corvane {

// SIGTERM and SIGINT.
sigset_t stop_signals();

// Blocks the stop signals in the calling thread; threads started afterwards inherit it.
void block_stop_signals();

// Waits up to timeout_ms for a blocked stop signal; its number, or 0 when none came.
int wait_for_stop(const sigset_t& signals, int timeout_ms);

// Sends the signed de-registration request from motorola_sock to the repeater
// (nothing when the socket is not open or the packet empty) and prints the stop line.
void announce_stop(int signo, std::span<const uint8_t> dereg, int motorola_sock, const sockaddr_in& repeater,
                   std::time_t now);

}  // namespace corvane
