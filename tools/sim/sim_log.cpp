// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim_log.hpp"

#include <arpa/inet.h>

#include <cstdarg>
#include <cstdio>

#include "sim_clock.hpp"

namespace corvane::sim {

// Prints the simulators' log to standard output, each line opened by the local time from
// wall_time_text(). log_datagram() takes the present moment and hands over to log_datagram_at(),
// which does the formatting; log_note() writes free text behind a # sign.
void log_datagram(Direction dir, uint16_t local_port, const sockaddr_in& peer, const uint8_t* data,
                  std::size_t len, const char* what) {
    log_datagram_at(wall_now(), dir, local_port, peer, data, len, what);
}

void log_datagram_at(const timeval& at, Direction dir, uint16_t local_port, const sockaddr_in& peer,
                     const uint8_t* data, std::size_t len, const char* what) {
    char when[24];
    wall_time_text(at, when);
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
    // The peer's port is in network order and needs ntohs(); local_port is printed as it comes, so
    // callers pass it in host order.
    std::printf("%s %s %u %s:%u %zu ", when, dir == Direction::rx ? "rx" : "tx", local_port, ip,
                ntohs(peer.sin_port), len);
    for (std::size_t i = 0; i < len; ++i) std::printf("%02x", data[i]);
    // The dash keeps the hex column present when the datagram is empty.
    if (len == 0) std::printf("-");
    std::printf(" %s\n", what);
}

void log_note(const char* format, ...) {
    char when[24];
    wall_time_text(when);
    std::printf("%s # ", when);
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::printf("\n");
}

}  // namespace corvane::sim
