// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Plain IPv4 UDP sockets for the simulators.
#include <netinet/in.h>
#include <sys/time.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "core/sockets.hpp"

namespace corvane::sim {

inline constexpr std::size_t MAX_DATAGRAM = 1500;

// True for a dotted-quad IPv4 address.
bool is_ipv4(const char* text);
// "IP:PORT" into its parts; false when malformed.
bool split_address(const char* text, char (&ip)[16], uint16_t& port);

// Bound socket, or -1 (the reason is printed).
int open_udp(const char* ip, uint16_t port);
// One datagram without waiting; the byte count, or -1 when none is queued.
// `arrived`, when given, gets the kernel's arrival time of the datagram (wall clock).
ssize_t receive_udp(int fd, uint8_t* buffer, std::size_t capacity, sockaddr_in& from, timeval* arrived = nullptr);

// Waits up to timeout_us until one of the count sockets is readable; ready[i]
// tells which. Returns false on timeout or interruption. Microseconds, because
// voice packets are due every 60 ms and a millisecond rounding shows in their spacing.
bool wait_readable(const int* fds, bool* ready, int count, long timeout_us);

}  // namespace corvane::sim
