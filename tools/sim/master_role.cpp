#include "master_role.hpp"

#include <unistd.h>

#include <arpa/inet.h>

#include <array>
#include <cstdio>

#include "dmr/AMBEplus2_33.hpp"
#include "master_packets.hpp"
#include "master_voice.hpp"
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
    bool know_daemon = false;
    sockaddr_in daemon{};  // where calls go: the daemon's 62006
    OutgoingCall calls[MAX_CALLS] = {};
    uint16_t next_pn = 1000;
    unsigned calls_sent = 0;
    EmbeddedLcCollector lc{};
    ReceivedCall heard{};
    unsigned frames_heard = 0;
    unsigned positions = 0;  // 66-byte position packets
};

void learn_daemon(Master& m, const sockaddr_in& from) {
    if (m.know_daemon) return;
    m.daemon = from;
    m.know_daemon = true;
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
    log_note("daemon taken to be at %s:%u (first datagram)", ip, ntohs(from.sin_port));
}

void on_voice_frame(Master& m, const uint8_t* p, std::size_t n, const sockaddr_in& from, const timeval& when) {
    MasterFrame f;
    read_master_frame(p, m.lc, f);
    char what[400];
    describe_master_frame(f, what, sizeof what);
    log_datagram_at(when, Direction::rx, m.o.audio_port, from, p, n, what);
    ++m.frames_heard;
    receive_frame(m.heard, f);
}

void on_audio(Master& m, const uint8_t* p, std::size_t n, const sockaddr_in& from, const timeval& when) {
    learn_daemon(m, from);
    if (n == MASTER_FRAME_LEN || n == MASTER_FRAME_LEN + 1) return on_voice_frame(m, p, n, from, when);
    char what[240];
    describe_audio_port(p, n, what, sizeof what);
    log_datagram(Direction::rx, m.o.audio_port, from, p, n, what);
    if (n == POSITION_PACKET_LEN) ++m.positions;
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
        const timeval when = wall_now();
        if (fd == m.audio_fd) on_audio(m, buffer.data(), static_cast<std::size_t>(n), from, when);
        else on_rdac(m, buffer.data(), static_cast<std::size_t>(n), from);
    }
}

void start_voice_call(Master& m, const CallSpec& spec) {
    if (!m.know_daemon) {
        log_note("call skipped: the daemon's address is not known yet (--daemon)");
        return;
    }
    OutgoingCall* c = start_call(m.calls, spec, spec.sync, seconds_since_start(), m.next_pn);
    if (c == nullptr) {
        log_note("call not started: %d calls are being sent already", MAX_CALLS);
        return;
    }
    char what[160];
    describe_call(spec, what, sizeof what);
    log_note("call starts: %s, frames %u..%u, 60 ms apart", what, c->first_pn,
             static_cast<uint16_t>(c->first_pn + call_length(spec, spec.sync) - 1));
}

void send_frame(Master& m, const OutgoingCall& c, CallPosition pos, uint16_t pn) {
    std::array<uint8_t, MASTER_FRAME_LEN> out{};
    build_master_frame(out, c, pos, pn);
    char what[400];
    describe_sent_frame(c, pos, pn, what, sizeof what);
    const timeval when = wall_now();
    send_datagram(m.audio_fd, m.daemon, out.data(), out.size());
    log_datagram_at(when, Direction::tx, m.o.audio_port, m.daemon, out.data(), out.size(), what);
    if (c.next + 1 < call_length(c.spec, c.with_sync)) return;
    ++m.calls_sent;
    char call[160];
    describe_call(c.spec, call, sizeof call);
    log_note("call sent: %s, %d frames %u..%u, %d bursts, %d vocoder frames, %d with flipped bits", call,
             call_length(c.spec, c.with_sync), c.first_pn, pn, call_bursts(c.spec), 3 * call_bursts(c.spec),
             c.spec.flip_count);
}

}  // namespace

int run_master(SimOptions& o) {
    init_Golay_23_12();  // the decoder of the frames the daemon sends needs it
    Master m{o};
    m.audio_fd = open_udp(o.bind_ip, o.audio_port);
    m.rdac_fd = m.audio_fd < 0 ? -1 : open_udp(o.bind_ip, o.rdac_port);
    if (m.rdac_fd < 0) return 2;
    if (o.daemon_ip[0] != '\0') {
        m.daemon = make_address(o.daemon_ip, o.daemon_port);
        m.know_daemon = true;
    }
    log_note("master up at %s:%u and :%u%s%s", o.bind_ip, o.audio_port, o.rdac_port,
             o.silent ? ", silent" : "", o.no_ack ? ", no acknowledgements" : "");
    const int fds[2] = {m.audio_fd, m.rdac_fd};
    run_loop(
        o.steps, o.run_time, fds, 2,
        [&](const Step& s) {
            if (s.kind == StepKind::call) start_voice_call(m, s.call);
        },
        [&](int fd) { drain(m, fd); },
        [&](double now) {
            return send_due_packets(m.calls, now, [&](const OutgoingCall& c, CallPosition pos, uint16_t pn) {
                send_frame(m, c, pos, pn);
            });
        });
    close_received_call(m.heard);
    log_note("master stopped after %.1f s: %u \"A\" received, %u answered, %u RDAC pairs, %u acknowledged, "
             "%u calls sent, %u voice frames received, %u position packets received",
             seconds_since_start(), m.logins, m.answers, m.pairs, m.acks, m.calls_sent, m.frames_heard, m.positions);
    close(m.audio_fd);
    close(m.rdac_fd);
    return 0;
}

}  // namespace corvane::sim
