#include "master_role.hpp"

#include <unistd.h>

#include <array>
#include <cstdio>

#include "master_packets.hpp"
#include "sim_clock.hpp"
#include "sim_log.hpp"
#include "sim_loop.hpp"
#include "sim_udp.hpp"

namespace corvane::sim {

namespace {

constexpr uint8_t kAnswer = 0x41;

struct Master {
    const SimOptions& o;
    int audio_fd = -1;
    int rdac_fd = -1;
    bool first_half = false;  // the 225-byte packet of a pair has arrived
    unsigned logins = 0;      // one-byte "A" datagrams: logins and keep-alives alike
    unsigned answers = 0;
    unsigned pairs = 0;
    unsigned acks = 0;
};

void on_audio(Master& m, const uint8_t* p, std::size_t n, const sockaddr_in& from) {
    char what[160];
    describe_audio_port(p, n, what, sizeof what);
    log_datagram(Direction::rx, m.o.audio_port, from, p, n, what);
    if (n != 1) return;
    ++m.logins;
    if (m.o.silent) return;
    send_datagram(m.audio_fd, from, &kAnswer, ANSWER_LEN);
    log_datagram(Direction::tx, m.o.audio_port, from, &kAnswer, ANSWER_LEN, "keep-alive answer");
    ++m.answers;
}

void acknowledge(Master& m, const sockaddr_in& from) {
    std::array<uint8_t, RDAC_ACK_BYTES> ack{};
    const std::size_t n = build_rdac_ack(ack);
    sockaddr_in to = from;
    to.sin_port = htons(m.o.ack_port);
    send_datagram(m.rdac_fd, to, ack.data(), n);
    log_datagram(Direction::tx, m.o.rdac_port, to, ack.data(), n, "RDAC acknowledgement");
    ++m.acks;
}

void on_rdac(Master& m, const uint8_t* p, std::size_t n, const sockaddr_in& from) {
    char what[400];
    describe_rdac_port(p, n, what, sizeof what);
    log_datagram(Direction::rx, m.o.rdac_port, from, p, n, what);
    const bool completes_pair = n == RDAC_SECOND_LEN && m.first_half;
    m.first_half = n == RDAC_FIRST_LEN;
    if (!completes_pair) return;
    ++m.pairs;
    if (!m.o.no_ack) acknowledge(m, from);
}

void drain(Master& m, int fd) {
    std::array<uint8_t, MAX_DATAGRAM> buffer{};
    sockaddr_in from{};
    for (;;) {
        const ssize_t n = receive_udp(fd, buffer.data(), buffer.size(), from);
        if (n < 0) return;
        if (fd == m.audio_fd) on_audio(m, buffer.data(), static_cast<std::size_t>(n), from);
        else on_rdac(m, buffer.data(), static_cast<std::size_t>(n), from);
    }
}

}  // namespace

int run_master(SimOptions& o) {
    Master m{o};
    m.audio_fd = open_udp(o.bind_ip, o.audio_port);
    m.rdac_fd = m.audio_fd < 0 ? -1 : open_udp(o.bind_ip, o.rdac_port);
    if (m.rdac_fd < 0) return 2;
    log_note("master up at %s:%u and :%u%s%s", o.bind_ip, o.audio_port, o.rdac_port,
             o.silent ? ", silent" : "", o.no_ack ? ", no acknowledgements" : "");
    const int fds[2] = {m.audio_fd, m.rdac_fd};
    run_loop(o.steps, o.run_time, fds, 2, [](const Step&) {}, [&](int fd) { drain(m, fd); });
    log_note("master stopped after %.1f s: %u \"A\" received, %u answered, %u RDAC pairs, %u acknowledged",
             seconds_since_start(), m.logins, m.answers, m.pairs, m.acks);
    close(m.audio_fd);
    close(m.rdac_fd);
    return 0;
}

}  // namespace corvane::sim
