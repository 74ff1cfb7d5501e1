// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Loopback UDP sockets for driving turn functions in tests.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace corvane::test {

// Wraps one bound IPv4 UDP socket, closed with the object, so a test can play a peer on loopback
// and look at what the code under test sends. The address is read back once at construction and
// stays fixed, which lets one socket send to another by its object. Copying is off because two
// owners would close the same descriptor.
class UdpSocket {
public:
    explicit UdpSocket(uint16_t port = 0, const char* ip = "127.0.0.1") {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = inet_addr(ip);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof addr_;
        // With port 0 the kernel picks a free port at bind; only this call tells which, and addr()
        // and port() depend on it.
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr_), &len);
    }
    ~UdpSocket() { close(fd_); }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    int fd() const { return fd_; }
    const sockaddr_in& addr() const { return addr_; }
    uint16_t port() const { return ntohs(addr_.sin_port); }

    void send_to(const sockaddr_in& to, const std::vector<uint8_t>& data) const {
        sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    void send_to(const UdpSocket& to, const std::vector<uint8_t>& data) const { send_to(to.addr(), data); }

    // One datagram, waiting at most timeout_ms; empty when none came.
    std::vector<uint8_t> receive(int timeout_ms = 200, sockaddr_in* from = nullptr) const {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return {};
        // A datagram longer than 2048 bytes is cut to that length.
        std::vector<uint8_t> buf(2048);
        sockaddr_in sender{};
        socklen_t len = sizeof sender;
        const ssize_t n = recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&sender), &len);
        if (from != nullptr) *from = sender;
        // A datagram without payload comes back empty too, just like a timeout.
        buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return buf;
    }
    // All datagrams waiting now.
    std::vector<std::vector<uint8_t>> drain(int timeout_ms = 20) const {
        std::vector<std::vector<uint8_t>> all;
        for (;;) {
            // The wait starts again for each datagram, so drain ends after timeout_ms of silence,
            // not timeout_ms in all.
            auto d = receive(timeout_ms);
            if (d.empty()) return all;
            all.push_back(std::move(d));
        }
    }

private:
    int fd_ = -1;
    sockaddr_in addr_{};
};

}  // namespace corvane::test
