// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A plain TCP client for the status server's tests: raw bytes out, raw bytes
// back, so that malformed requests can be sent as they are.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::test {

class TcpClient {
public:
    explicit TcpClient(uint16_t port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~TcpClient() {
        if (fd_ >= 0) close(fd_);
    }
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    bool connected() const { return connected_; }
    bool send_all(std::string_view data) {
        while (!data.empty()) {
            const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // Everything until the server closes, or timeout_ms of silence.
    std::string read_all(int timeout_ms = 3000) {
        std::string out;
        char buf[65536];
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, timeout_ms) <= 0) break;
            const ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }
    // True when the server has closed the connection (EOF or reset) within timeout_ms.
    bool closed_by_server(int timeout_ms = 3000) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return false;
        char c;
        return recv(fd_, &c, 1, MSG_DONTWAIT) <= 0;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

struct HttpAnswer {
    int status = 0;
    std::string head;  // status line and header lines
    std::string body;
    bool has_header(std::string_view line) const { return head.find(std::string(line) + "\r\n") != std::string::npos; }
};

inline HttpAnswer parse_answer(const std::string& raw) {
    HttpAnswer a;
    const std::size_t end = raw.find("\r\n\r\n");
    if (raw.rfind("HTTP/1.", 0) != 0 || end == std::string::npos) return a;
    a.status = std::stoi(raw.substr(9, 3));
    a.head = raw.substr(0, end + 2);
    a.body = raw.substr(end + 4);
    return a;
}

inline HttpAnswer http_request(uint16_t port, const std::string& request) {
    TcpClient c(port);
    if (!c.connected() || !c.send_all(request)) return {};
    return parse_answer(c.read_all());
}

inline HttpAnswer http_get(uint16_t port, const std::string& path, const std::string& method = "GET") {
    return http_request(port, method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

}  // namespace corvane::test
