// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim_udp.hpp"

#include <arpa/inet.h>
#include <poll.h>
#include <time.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim_clock.hpp"
#include "sim_log.hpp"

namespace corvane::sim {

// Opens, waits on and reads the simulators' IPv4 datagram sockets. open_udp asks the kernel to
// stamp arrivals, and receive_udp picks that stamp out of the control data delivered with each
// datagram. wait_readable is the blocking part; receive_udp returns at once. The caller owns the
// descriptor that open_udp returns.
bool is_ipv4(const char* text) {
    in_addr a{};
    return text != nullptr && inet_pton(AF_INET, text, &a) == 1;
}

bool split_address(const char* text, char (&ip)[16], uint16_t& port) {
    const char* colon = std::strchr(text, ':');
    if (colon == nullptr || colon - text >= static_cast<long>(sizeof ip)) return false;
    std::memcpy(ip, text, static_cast<std::size_t>(colon - text));
    ip[colon - text] = '\0';
    char* end = nullptr;
    const long p = std::strtol(colon + 1, &end, 10);
    // An empty port parses as 0 and fails the range check. On failure ip may already be
    // overwritten, but port is untouched.
    if (*end != '\0' || p < 1 || p > 65535 || !is_ipv4(ip)) return false;
    port = static_cast<uint16_t>(p);
    return true;
}

int open_udp(const char* ip, uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        log_note("cannot create a UDP socket: %s", std::strerror(errno));
        return -1;
    }
    // Arrival times from the kernel: a simulator that is late to read under
    // load must not make the daemon's packet spacing look uneven.
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_TIMESTAMP, &on, sizeof on);
    const sockaddr_in local = make_address(ip, port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        // Logged before close, which could change errno.
        log_note("cannot bind %s:%u: %s", ip, port, std::strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

ssize_t receive_udp(int fd, uint8_t* buffer, std::size_t capacity, sockaddr_in& from, timeval* arrived) {
    iovec io{buffer, capacity};
    // Aligned because the kernel writes cmsghdr structures into it.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timeval)) + 64];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // A datagram longer than capacity is cut to fit, and an empty one gives 0, which is not an
    // error.
    const ssize_t n = recvmsg(fd, &msg, MSG_DONTWAIT);
    if (n < 0) return -1;
    // The time of reading serves as the arrival time unless a kernel stamp is found to replace it.
    if (arrived != nullptr) {
        *arrived = wall_now();
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMP && c->cmsg_len >= CMSG_LEN(sizeof(timeval)))
                std::memcpy(arrived, CMSG_DATA(c), sizeof(timeval));
    }
    return n;
}

bool wait_readable(const int* fds, bool* ready, int count, long timeout_us) {
    // Only the first four sockets are watched; later entries of ready are not written.
    pollfd p[4] = {};
    const int n = count < 4 ? count : 4;
    for (int i = 0; i < n; ++i) p[i] = {fds[i], POLLIN, 0};
    // An overdue deadline gives a negative wait, which ppoll would refuse; 0 makes it a plain
    // check.
    if (timeout_us < 0) timeout_us = 0;
    // For example, 1060000 microseconds become 1 second and 60000000 nanoseconds.
    const timespec timeout{timeout_us / 1000000, (timeout_us % 1000000) * 1000};
    const int r = ppoll(p, static_cast<nfds_t>(n), &timeout, nullptr);
    for (int i = 0; i < n; ++i) ready[i] = r > 0 && (p[i].revents & POLLIN) != 0;
    return r > 0;
}

}  // namespace corvane::sim
