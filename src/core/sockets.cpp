// SPDX-License-Identifier: GPL-2.0-or-later
#include "core/sockets.hpp"
#include "core/log_priority.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/config.hpp"
#include "core/shared_address.hpp"

namespace corvane {

// Opens the daemon's UDP sockets, builds the addresses it sends to, and sends datagrams. The four
// openers differ only in the handle, the bind address and the OpenerRule they pass to open_socket,
// which stores the descriptor in the shared sockets object. SEND relies on two globals: Corvane
// must have filled Corvane_sock, and peers must hold the repeater's address.
const char* LISTEN_IP = "0.0.0.0";
Sockets sockets;
Peers peers;
SharedAddress fromUser2;

// Port and address are both stored in network byte order. The text must be a numeric IPv4 address,
// because inet_addr resolves no host names.
sockaddr_in make_address(const char* dotted, uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = inet_addr(dotted);
    return addr;
}

Peers make_peers(const Config& cfg, uint16_t master_audio_port, uint16_t master_rdac_port) {
    Peers p;
    p.master_audio = make_address(cfg.MasterIP, master_audio_port);
    p.master_rdac = make_address(cfg.MasterIP, master_rdac_port);
    p.repeater = make_address(cfg.RptrIP, static_cast<uint16_t>(cfg.RptrPort));
    return p;
}

namespace {

struct OpenerRule {
    const char* create_message;
    bool nonblocking;
};

// errno, or EIO should a failing call leave it 0, so that a failure never reads as success.
int error_number() { return errno != 0 ? errno : EIO; }

int open_socket(int& handle, uint16_t port, const char* bind_ip, const OpenerRule& rule) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        const int err = error_number();
        log_line(Severity::error, rule.create_message, err);
        return err;
    }
    const sockaddr_in local = make_address(bind_ip, port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) < 0) {
        const int err = error_number();
        log_line(Severity::error, "Failed to bind server socket on IP %s, port %d, errno=%d\n", bind_ip, port, err);
        close(fd);
        return err;
    }
    if (rule.nonblocking) fcntl(fd, F_SETFL, O_NONBLOCK);
    handle = fd;
    return 0;
}

}  // namespace

int Local_Repeater_srv_open(uint16_t port) {
    return open_socket(sockets.Local_Repeater_srv_sock, port, LISTEN_IP,
                       {"Failed to create server socket, errno=%d\n", true});
}

int Local_Repeater_audio_srv_open(uint16_t port) {
    // Bound like the others: unbound, the master's frames would go to the
    // port 62006 some other program holds, and never reach the daemon.
    return open_socket(sockets.Local_Repeater_audio_srv_sock, port, "0.0.0.0",
                       {"Failed to create server socket2, errno=%d\n", false});
}

int Local_Repeater_rdac_srv_open(uint16_t port) {
    return open_socket(sockets.Local_Repeater_rdac_srv_sock, port, LISTEN_IP,
                       {"Failed to create rdac server socket2, errno=%d\n", true});
}

int Corvane(uint16_t port) {
    return open_socket(sockets.Corvane_sock, port, LISTEN_IP,
                       {"Failed to create server socket2, errno=%d\n", true});
}

void close_sockets() {
    for (int* handle : {&sockets.Local_Repeater_srv_sock, &sockets.Local_Repeater_audio_srv_sock,
                        &sockets.Local_Repeater_rdac_srv_sock, &sockets.Corvane_sock}) {
        if (*handle >= 0) close(*handle);
        *handle = -1;
    }
}

// The outcome of sendto is dropped, so callers cannot tell a sent datagram from a lost one.
void send_datagram(int sock, const sockaddr_in& to, const uint8_t* data, std::size_t len) {
    if (sock < 0) return;
    // Never wait for buffer space: the 62006 socket blocks for its reader, and a
    // full send queue must not stall the thread that sends on it (a lost
    // datagram is what UDP would do anyway).
    sendto(sock, data, len, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

void SEND(unsigned len, const uint8_t* data) {
    send_datagram(sockets.Corvane_sock, peers.repeater, data, len);
}

// Returns 0 when the socket cannot be queried, which is also what an unbound socket reports.
uint16_t local_port(int sock) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}

}  // namespace corvane
