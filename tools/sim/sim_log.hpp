// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The simulators' output: one line per datagram, and "#" lines for everything else.
//
//   <time> <rx|tx> <local port> <peer ip:port> <length> <hex> <what it is>
//
// e.g. "14:02:11.804211 rx 50000 192.0.2.1:50000 24 90...a3 registration request, peer 2620099, trailer ok"
#include <netinet/in.h>
#include <sys/time.h>

#include <cstddef>
#include <cstdint>

namespace corvane::sim {

enum class Direction { rx, tx };

void log_datagram(Direction dir, uint16_t local_port, const sockaddr_in& peer, const uint8_t* data,
                  std::size_t len, const char* what);
// The same with the time taken when the datagram was sent or received (voice
// lines carry the moment of the socket call, not of the decoding after it).
void log_datagram_at(const timeval& when, Direction dir, uint16_t local_port, const sockaddr_in& peer,
                     const uint8_t* data, std::size_t len, const char* what);

// A "# " line: set-up, scenario steps, summary.
void log_note(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace corvane::sim
