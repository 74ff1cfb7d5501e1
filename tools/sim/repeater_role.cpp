#include "repeater_role.hpp"

#include <arpa/inet.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "core/byte_order.hpp"
#include "motorola/opcodes.hpp"
#include "motorola/signing.hpp"
#include "repeater_packets.hpp"
#include "sim_clock.hpp"
#include "sim_log.hpp"
#include "sim_loop.hpp"
#include "sim_udp.hpp"

namespace corvane::sim {

namespace {

struct Repeater {
    const SimOptions& o;
    int main_fd = -1;
    int other_fd = -1;
    bool registered = false;  // a registration request arrived since the start or the last restart
    bool know_daemon = false;
    sockaddr_in daemon{};
    unsigned received = 0;
    unsigned bad = 0;
    unsigned sent = 0;
};

uint16_t local_port_of(const Repeater& r, int fd) { return fd == r.other_fd ? r.o.other_port : r.o.port; }

void transmit(Repeater& r, int fd, const sockaddr_in& to, const uint8_t* p, std::size_t n, const char* note) {
    char what[160];
    describe_motorola(p, n, what, sizeof what);
    if (note != nullptr) std::strncat(what, note, sizeof what - std::strlen(what) - 1);
    send_datagram(fd, to, p, n);
    log_datagram(Direction::tx, local_port_of(r, fd), to, p, n, what);
    ++r.sent;
}

std::size_t peer_list(const Repeater& r, int entries, std::span<uint8_t> out) {
    std::array<PeerEntry, 23> list{};
    for (int k = 0; k < entries; ++k) {
        PeerEntry& e = list[k];
        if (k == 0) {  // the daemon itself, as the repeater knows it
            e.id = get_be<4>(r.o.bridge_id);
            std::memcpy(e.ip, &r.daemon.sin_addr.s_addr, 4);
            e.port = ntohs(r.daemon.sin_port);
        } else {  // made-up further peers in a documentation range
            e.id = 1000 + static_cast<uint32_t>(k);
            const uint8_t ip[4] = {198, 51, 100, static_cast<uint8_t>(k)};
            std::memcpy(e.ip, ip, 4);
            e.port = static_cast<uint16_t>(50000 + k);
        }
    }
    return build_peer_list_reply(out, r.o.id, std::span<const PeerEntry>(list.data(), static_cast<std::size_t>(entries)),
                                 r.o.key);
}

// The answer to a verified request from `from`, or why there is none.
void answer(Repeater& r, int fd, const uint8_t* p, const sockaddr_in& from) {
    std::array<uint8_t, MAX_DATAGRAM> out{};
    std::size_t n = 0;
    switch (p[0]) {
    case OP_REGISTRATION_REQUEST:
        r.registered = true;
        n = build_registration_reply(out, r.o.id, r.o.key);
        break;
    case OP_PEER_LIST_REQUEST:
        n = peer_list(r, r.o.peers, out);
        break;
    case OP_KEEP_ALIVE_REQUEST:
        if (!r.registered) {
            log_note("keep-alive request not answered: no registration since the start or the last restart");
            return;
        }
        n = build_keepalive_reply(out, r.o.id, r.o.key);
        break;
    default:
        return;
    }
    transmit(r, fd, from, out.data(), n, nullptr);
}

void learn_daemon(Repeater& r, const sockaddr_in& from) {
    if (r.know_daemon) return;
    r.daemon = from;
    r.know_daemon = true;
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
    log_note("daemon taken to be at %s:%u (first verified datagram)", ip, ntohs(from.sin_port));
}

void take_datagram(Repeater& r, int fd, const uint8_t* p, std::size_t n, const sockaddr_in& from) {
    ++r.received;
    const bool ok = verify_packet(p, n, r.o.key);
    char what[200];
    describe_motorola(p, n, what, sizeof what);
    std::strncat(what, ok ? ", trailer ok" : ", BAD TRAILER", sizeof what - std::strlen(what) - 1);
    if (!ok) ++r.bad;
    if (ok && r.o.silent) std::strncat(what, ", not answered (silent)", sizeof what - std::strlen(what) - 1);
    log_datagram(Direction::rx, local_port_of(r, fd), from, p, n, what);
    if (!ok || n < 5) return;
    learn_daemon(r, from);
    if (!r.o.silent) answer(r, fd, p, from);
}

void drain(Repeater& r, int fd) {
    std::array<uint8_t, MAX_DATAGRAM> buffer{};
    sockaddr_in from{};
    for (;;) {
        const ssize_t n = receive_udp(fd, buffer.data(), buffer.size(), from);
        if (n < 0) return;
        take_datagram(r, fd, buffer.data(), static_cast<std::size_t>(n), from);
    }
}

void send_request(Repeater& r, std::size_t (*build)(std::span<uint8_t>, uint32_t, const uint8_t*)) {
    const bool other = r.other_fd >= 0;
    std::array<uint8_t, 64> out{};
    const std::size_t n = build(out, other ? r.o.other_id : r.o.id, r.o.key);
    transmit(r, other ? r.other_fd : r.main_fd, r.daemon, out.data(), n, other ? " (second peer)" : nullptr);
}

void send_peer_list(Repeater& r, int entries) {
    std::array<uint8_t, MAX_DATAGRAM> out{};
    transmit(r, r.main_fd, r.daemon, out.data(), peer_list(r, entries, out), " (unasked)");
}

void play_step(Repeater& r, const Step& s) {
    if (s.kind == StepKind::restart) {
        r.registered = false;
        log_note("restarted: keep-alive requests go unanswered until a registration request arrives");
        return;
    }
    if (!r.know_daemon) {
        log_note("step skipped: the daemon's address is not known yet (--daemon)");
        return;
    }
    switch (s.kind) {
    case StepKind::peer_login: send_request(r, build_peer_login_request); break;
    case StepKind::peer_keepalive: send_request(r, build_peer_keepalive_request); break;
    case StepKind::peer_list: send_peer_list(r, s.count); break;
    default: break;
    }
}

bool open_sockets(Repeater& r) {
    r.main_fd = open_udp(r.o.bind_ip, r.o.port);
    if (r.main_fd < 0) return false;
    if (r.o.other_port != 0) {
        r.other_fd = open_udp(r.o.other_ip, r.o.other_port);
        if (r.other_fd < 0) return false;
    }
    if (r.o.daemon_ip[0] != '\0') {
        r.daemon = make_address(r.o.daemon_ip, r.o.daemon_port);
        r.know_daemon = true;
    }
    char daemon[48] = "learnt from its first datagram";
    if (r.know_daemon) std::snprintf(daemon, sizeof daemon, "%s:%u", r.o.daemon_ip, r.o.daemon_port);
    log_note("repeater up at %s:%u, peer %u%s, daemon %s, %d peer-list entries", r.o.bind_ip, r.o.port, r.o.id,
             r.o.silent ? ", silent" : "", daemon, r.o.peers);
    if (r.other_fd >= 0) log_note("second peer %u at %s:%u", r.o.other_id, r.o.other_ip, r.o.other_port);
    return true;
}

}  // namespace

int run_repeater(SimOptions& o) {
    Repeater r{o};
    if (o.delay > 0) {
        log_note("repeater starts late: off for %g s", o.delay);
        sleep_until(o.delay);
    }
    if (!open_sockets(r)) return 2;
    const int fds[2] = {r.main_fd, r.other_fd};
    run_loop(o.steps, o.run_time, fds, r.other_fd >= 0 ? 2 : 1, [&](const Step& s) { play_step(r, s); },
             [&](int fd) { drain(r, fd); });
    log_note("repeater stopped after %.1f s: %u received, %u bad trailers, %u sent", seconds_since_start(), r.received,
             r.bad, r.sent);
    close(r.main_fd);
    if (r.other_fd >= 0) close(r.other_fd);
    return r.bad > 0 ? 1 : 0;
}

}  // namespace corvane::sim
