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

// create_message is used as a printf format, so it must hold exactly one %d, for errno.
// nonblocking matters only together with check_bind, since open_socket returns before reading it
// otherwise.
struct OpenerRule {
    const char* create_message;
    bool check_bind;
    bool nonblocking;
};

int open_socket(int& handle, uint16_t port, const char* bind_ip, const OpenerRule& rule) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        std::printf("%s", log_prefix(Severity::error));
        std::printf(rule.create_message, errno);
        return 1;
    }
    // Stored before the bind so that an opener that ignores the bind result still leaves a usable
    // handle; the checked path below puts -1 back.
    handle = fd;
    const sockaddr_in local = make_address(bind_ip, port);
    const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    if (!rule.check_bind) return 0;
    if (bound < 0) {
        std::printf("%sFailed to bind server socket on IP %s, port %d, errno=%d\n", log_prefix(Severity::error), bind_ip, port, errno);
        close(fd);
        handle = -1;
        return 1;
    }
    if (rule.nonblocking) fcntl(fd, F_SETFL, O_NONBLOCK);
    return 0;
}

}  // namespace

int Local_Repeater_srv_open(uint16_t port) {
    return open_socket(sockets.Local_Repeater_srv_sock, port, LISTEN_IP,
                       {"Failed to create server socket, errno=%d\n", true, true});
}

int Local_Repeater_audio_srv_open(uint16_t port) {
    // An unbound 62006 socket still sends; what comes back reaches the port the system chose.
    return open_socket(sockets.Local_Repeater_audio_srv_sock, port, "0.0.0.0",
                       {"Failed to create server socket2, errno=%d\n", false, false});
}

int Local_Repeater_rdac_srv_open(uint16_t port) {
    return open_socket(sockets.Local_Repeater_rdac_srv_sock, port, LISTEN_IP,
                       {"Failed to create rdac server socket2, errno=%d\n", true, true});
}

int Corvane(uint16_t port) {
    return open_socket(sockets.Corvane_sock, port, LISTEN_IP,
                       {"Failed to create server socket2, errno=%d\n", true, true});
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
