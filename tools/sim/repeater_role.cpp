// SPDX-License-Identifier: GPL-2.0-or-later
#include "repeater_role.hpp"

#include <arpa/inet.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "core/byte_order.hpp"
#include "motorola/opcodes.hpp"
#include "motorola/signing.hpp"
#include "motorola/voice_packet.hpp"
#include "repeater_data.hpp"
#include "repeater_packets.hpp"
#include "repeater_voice.hpp"
#include "sim_clock.hpp"
#include "sim_log.hpp"
#include "sim_loop.hpp"
#include "sim_loss.hpp"
#include "sim_udp.hpp"

namespace corvane::sim {

namespace {

// Plays a repeater towards the daemon over UDP, optionally with a second peer on its own socket.
// run_repeater opens the sockets and hands run_loop three callbacks: play_step starts scripted
// actions, drain reads and answers what arrives, and the last one sends the voice and data packets
// that are due. All of them work on this one struct. Answers go back to the sender of the request,
// while scripted traffic needs the daemon's address, given beforehand or learnt from the first
// verified datagram. Keep-alive requests are answered only after a registration request, and a
// restart or de-registration withdraws that.
struct Repeater {
    const SimOptions& o;
    StepList& steps;  // its events ("registered", "alive") time the steps
    int late_left = 0;  // --late: keep-alive requests still to come before the repeater is up
    // The same descriptors as fds[0] and fds[1]; open_sockets and close_sockets have to change
    // both sets together.
    int main_fd = -1;
    int other_fd = -1;
    bool registered = false;  // a registration request arrived since the start or the last restart
    bool know_daemon = false;
    sockaddr_in daemon{};
    unsigned received = 0;
    unsigned bad = 0;
    unsigned sent = 0;
    unsigned deregistrations = 0;  // verified de-registration requests
    // Calls sent: running packet number, call number and timestamp, as a repeater keeps them.
    OutgoingCall calls[MAX_CALLS] = {};
    uint16_t next_pn = 100;
    uint8_t next_seq = 1;
    // Grows by 480 for each voice packet; at 60 ms a packet that is 8000 ticks a second.
    uint32_t timestamp = 500000000;
    unsigned calls_sent = 0;
    HeardCall heard[2] = {};  // the calls the daemon is sending us, timeslot 1 and 2
    unsigned voice_heard = 0;
    OutgoingReport reports[MAX_REPORTS] = {};
    unsigned reports_started = 0;
    unsigned reports_sent = 0;
    LossDice dice{};
    int fds[2] = {-1, -1};  // what the loop waits on: closed (-1) while a restart keeps them down
    double up_at = -1;      // a restart reopens the sockets then
};

uint16_t local_port_of(const Repeater& r, int fd) { return fd == r.other_fd ? r.o.other_port : r.o.port; }

void transmit(Repeater& r, int fd, const sockaddr_in& to, const uint8_t* p, std::size_t n, const char* note) {
    char what[240];
    describe_motorola(p, n, what, sizeof what);
    // strncat writes its NUL beyond the count given, hence the extra - 1.
    if (note != nullptr) std::strncat(what, note, sizeof what - std::strlen(what) - 1);
    // Stamped before the send, as the master does: the daemon may pass a packet
    // on before this thread runs again after the socket call.
    const timeval when = wall_now();
    send_datagram(fd, to, p, n);
    log_datagram_at(when, Direction::tx, local_port_of(r, fd), to, p, n, what);
    ++r.sent;
}

// entries must lie in 0..23, the size of list. The daemon's address has to be known by now:
// take_datagram calls learn_daemon before answer, and play_step skips the step without it.
std::size_t peer_list(const Repeater& r, int entries, std::span<uint8_t> out) {
    std::array<PeerEntry, 23> list{};
    for (int k = 0; k < entries; ++k) {
        PeerEntry& e = list[k];
        if (k == 0) {  // the daemon itself, as the repeater knows it
            e.id = get_be<4>(r.o.bridge_id);
            // The address is already in network byte order and is copied as it stands. The port is
            // converted because build_peer_list_reply splits the number into bytes itself.
            std::memcpy(e.ip, &r.daemon.sin_addr.s_addr, 4);
            e.port = ntohs(r.daemon.sin_port);
        } else {  // made-up further peers in a documentation range
            // Entry k = 2 becomes ID 1002 with port 50002, so each made-up peer differs from the
            // others.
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
        // Sent here instead of after the switch so that the alive event follows a reply that
        // really went out. A keep-alive request left unanswered above marks nothing.
        transmit(r, fd, from, out.data(), n, nullptr);
        mark_event(r.steps, StepEvent::alive, seconds_since_start());
        return;
    case OP_DEREGISTRATION_REQUEST:
        // The daemon leaves: it is no peer any more until it registers again.
        ++r.deregistrations;
        r.registered = false;
        log_note("de-registration %u: peer %u leaves", r.deregistrations, get_be<4>(p + 1));
        n = build_deregistration_reply(out, r.o.id, r.o.key);
        break;
    // Voice, data and replies from the daemon end here: they are logged by take_datagram but call
    // for no answer.
    default:
        return;
    }
    transmit(r, fd, from, out.data(), n, nullptr);
}

void learn_daemon(Repeater& r, const sockaddr_in& from) {
    // The first address stays, even through a restart. Later datagrams from elsewhere still get
    // their answers, but scripted traffic keeps going to this one.
    if (r.know_daemon) return;
    r.daemon = from;
    r.know_daemon = true;
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
    log_note("daemon taken to be at %s:%u (first verified datagram)", ip, ntohs(from.sin_port));
}

// The length test comes first so that an empty datagram is never indexed.
bool is_voice(const uint8_t* p, std::size_t n) { return n > 0 && (p[0] == OP_GROUP_VOICE || p[0] == OP_PRIVATE_VOICE); }

void log_up(const Repeater& r);

// --late: while off, what arrives is read and dropped, neither answered nor
// logged as heard; the late-th keep-alive request brings the repeater up.
bool still_off(Repeater& r, const uint8_t* p, std::size_t n) {
    if (r.late_left == 0) return false;
    char what[240];
    describe_motorola(p, n, what, sizeof what);
    log_note("off, not heard: %s", what);
    // The order of the tests matters: the counter drops only for a keep-alive request with a good
    // trailer. With --late 3 the third one brings the repeater up but is itself still dropped; the
    // next datagram is the first to be handled.
    if (n > 0 && p[0] == OP_KEEP_ALIVE_REQUEST && verify_packet(p, n, r.o.key) && --r.late_left == 0) log_up(r);
    return true;
}

void take_datagram(Repeater& r, int fd, const uint8_t* p, std::size_t n, const sockaddr_in& from, const timeval& when,
                   double t) {
    // Comes before the counters, so datagrams dropped while off appear in neither the received nor
    // the bad total.
    if (still_off(r, p, n)) return;
    ++r.received;
    const bool ok = verify_packet(p, n, r.o.key);
    char what[600];
    describe_motorola(p, n, what, sizeof what);
    MotVoice voice;
    // Each timeslot has its own running call. A packet too short to hold the slot byte falls to
    // index 0 without that byte being read.
    HeardCall& heard = r.heard[n > MOT_SLOT && (p[MOT_SLOT] & MOT_SLOT_TS2) != 0 ? 1 : 0];
    // Reading a packet needs the letter of the burst before it in the same timeslot, so it takes
    // the state of that slot's call.
    const bool voice_ok = is_voice(p, n) && read_motorola_voice(p, n, heard.last_letter, voice);
    if (voice_ok) describe_motorola_voice(voice, what, sizeof what);
    std::strncat(what, ok ? ", trailer ok" : ", BAD TRAILER", sizeof what - std::strlen(what) - 1);
    if (!ok) ++r.bad;
    if (ok && r.o.silent) std::strncat(what, ", not answered (silent)", sizeof what - std::strlen(what) - 1);
    log_datagram_at(when, Direction::rx, local_port_of(r, fd), from, p, n, what);
    // A voice packet with a bad trailer is still described in the log, but it must not alter the
    // state of the call being heard.
    if (voice_ok && ok) {
        ++r.voice_heard;
        hear_voice(heard, voice, n, t);
    }
    // Unverified datagrams neither teach the daemon's address nor get an answer. The length test
    // covers the opcode and peer ID read further on.
    if (!ok || n < 5) return;
    // Marked even when the repeater is silent, whereas the alive event needs a reply to have been
    // sent.
    if (p[0] == OP_REGISTRATION_REQUEST) mark_event(r.steps, StepEvent::registered, t);
    // Must precede answer: the first entry of a peer-list reply is built from the daemon's
    // address.
    learn_daemon(r, from);
    if (!r.o.silent) answer(r, fd, p, from);
}

void drain(Repeater& r, int fd) {
    std::array<uint8_t, MAX_DATAGRAM> buffer{};
    sockaddr_in from{};
    for (;;) {
        timeval when{};
        const ssize_t n = receive_udp(fd, buffer.data(), buffer.size(), from, &when);
        // A negative result ends the round; a datagram of length zero is passed on like the
        // others.
        if (n < 0) return;
        take_datagram(r, fd, buffer.data(), static_cast<std::size_t>(n), from, when, seconds_since_start());
    }
}

void send_request(Repeater& r, std::size_t (*build)(std::span<uint8_t>, uint32_t, const uint8_t*)) {
    // With a second peer configured, login and keep-alive requests come from its socket and carry
    // its ID; otherwise the main peer sends them.
    const bool other = r.other_fd >= 0;
    std::array<uint8_t, 64> out{};
    const std::size_t n = build(out, other ? r.o.other_id : r.o.id, r.o.key);
    transmit(r, other ? r.other_fd : r.main_fd, r.daemon, out.data(), n, other ? " (second peer)" : nullptr);
}

void send_peer_list(Repeater& r, int entries) {
    std::array<uint8_t, MAX_DATAGRAM> out{};
    // This always leaves from the main socket, since the list is the main repeater's own.
    transmit(r, r.main_fd, r.daemon, out.data(), peer_list(r, entries, out), " (unasked)");
}

// Call-control bytes of a call: fixed for the call, different from call to call.
void draw_call_control(OutgoingCall& c) {
    // Seed and call number fix the starting value, so a rerun with the same seeds yields the same
    // bytes. Each round of shifts then gives one byte from the low end of x.
    uint32_t x = c.spec.seed * 2654435761u + c.seq * 40503u + 0x5bd1e995u;
    for (uint8_t& b : c.ctrl) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
}

void start_voice_call(Repeater& r, const CallSpec& call) {
    CallSpec spec = call;
    if (spec.alias.count == 0) spec.alias = r.o.talker_alias;
    OutgoingCall* c = start_call(r.calls, spec, false, seconds_since_start(), r.next_pn);
    if (c == nullptr) {
        log_note("call not started: %d calls are being sent already", MAX_CALLS);
        return;
    }
    c->seq = r.next_seq++;
    // A call with an alias takes a call number a superframe.
    if (spec.alias.count > 0) r.next_seq = static_cast<uint8_t>(r.next_seq + spec.superframes);
    draw_call_control(*c);
    char what[160];
    describe_call(spec, what, sizeof what);
    log_note("call %u starts: %s, packets %u..%u, 60 ms apart%s", c->seq, what, c->first_pn,
             static_cast<uint16_t>(c->first_pn + call_length(spec, false) - 1), unbridged_note(r.o.timeslots, spec.ts));
}

void send_voice(Repeater& r, const OutgoingCall& c, CallPosition pos, uint16_t pn) {
    std::array<uint8_t, MAX_VOICE_PACKET> out{};
    // Advanced before the fate of the packet is drawn, so a dropped burst leaves a gap in the
    // timestamps and a repeated one carries the same value twice.
    r.timestamp += 480;
    const std::size_t n = build_motorola_voice(out, c, pos, pn, r.timestamp, r.o.id, r.o.key);
    if (n == 0) return;
    char what[600];
    describe_motorola(out.data(), n, what, sizeof what);
    MotVoice v;
    // Bursts 3, 9, 15 and so on are the fourth of their six, so the reader is told that the letter
    // before was C. On the receiving side this comes from the heard call's last_letter.
    read_motorola_voice(out.data(), n, pos.part == CallPart::burst && pos.n % 6 == 3 ? 'C' : 'A', v);
    describe_motorola_voice(v, what, sizeof what);
    // Only bursts can be lost or doubled. Headers and terminators always go out and draw nothing
    // from the dice.
    const BurstFate fate = pos.part == CallPart::burst ? draw_fate(r.dice) : BurstFate::send;
    if (fate == BurstFate::drop) log_note("loss: voice burst packet %u of call %u not sent", pn, c.seq);
    for (int copy = 0; copy < copies(fate); ++copy) {
        if (copy == 1) log_note("duplicate: voice burst packet %u of call %u sent again", pn, c.seq);
        // Taken anew for each copy, so the log shows when the repeated packet itself went out.
        const timeval when = wall_now();
        send_datagram(r.main_fd, r.daemon, out.data(), n);
        log_datagram_at(when, Direction::tx, r.o.port, r.daemon, out.data(), n, what);
        ++r.sent;
    }
    // c.next is taken as the index of the packet just handled: in a call of 20 packets only index
    // 19 gets past this test to the closing note.
    if (c.next + 1 < call_length(c.spec, false)) return;
    ++r.calls_sent;
    char call[160];
    describe_call(c.spec, call, sizeof call);
    log_note("call %u sent: %s, %d packets %u..%u, %d bursts, %d vocoder frames", c.seq, call,
             call_length(c.spec, false), c.first_pn, pn, call_bursts(c.spec), 3 * call_bursts(c.spec));
}

void start_position_report(Repeater& r, const PositionSpec& spec) {
    // The number is only proposed here; reports_started grows once an entry was free, so a refused
    // report leaves no gap.
    OutgoingReport* rep = start_report(r.reports, spec, seconds_since_start(), r.reports_started + 1);
    if (rep == nullptr) {
        log_note("position report not started: %d reports are being sent already", MAX_REPORTS);
        return;
    }
    ++r.reports_started;
    char what[160];
    describe_position(spec, what, sizeof what);
    log_note("position report %u starts: %s, data header, 1 block without text and %d text blocks, %.0f ms apart%s",
             rep->number, what, rep->blocks, DATA_INTERVAL * 1000, unbridged_note(r.o.timeslots, spec.ts));
}

void send_data(Repeater& r, const OutgoingReport& rep, int index) {
    std::array<uint8_t, DATA_PACKET_LEN> out{};
    const std::size_t n = build_data_packet(out, rep, index, r.o.id, r.o.key);
    transmit(r, r.main_fd, r.daemon, out.data(), n, nullptr);
    // Goes by index, not rep.next, because send_due_reports has already advanced next when it
    // calls. With 4 text blocks there are 6 packets, and index 5 is the last.
    if (index + 1 < report_packets(rep)) return;
    ++r.reports_sent;
    char what[160];
    describe_position(rep.spec, what, sizeof what);
    log_note("position report %u sent: %s, %d packets", rep.number, what, report_packets(rep));
}

void close_sockets(Repeater& r) {
    close_all(r.fds);
    // The copies must be cleared along with fds, or later code would use descriptors that are
    // closed.
    r.main_fd = r.other_fd = -1;
}

// A restart cuts the calls being sent and forgets the registration; with
// --down the sockets are closed for that long, as when the repeater reboots.
void restart(Repeater& r) {
    r.registered = false;
    for (OutgoingCall& c : r.calls)
        if (c.active) {
            log_note("call %u cut off by the restart after %d of %d packets", c.seq, c.next, call_length(c.spec, false));
            c.active = false;
        }
    log_note("restarted: keep-alive requests go unanswered until a registration request arrives");
    // Without --down the sockets stay open, so requests are still heard and a new registration can
    // follow at once.
    if (r.o.down <= 0) return;
    close_sockets(r);
    // Only sets the time; the timed callback in run_repeater reopens the sockets when the loop
    // reaches it.
    r.up_at = seconds_since_start() + r.o.down;
    log_note("sockets closed for %g s", r.o.down);
}

void play_step(Repeater& r, const Step& s) {
    // Handled before the address check because a restart sends nothing and so works with the
    // daemon still unknown.
    if (s.kind == StepKind::restart) return restart(r);
    if (!r.know_daemon) {
        log_note("step skipped: the daemon's address is not known yet (--daemon)");
        return;
    }
    switch (s.kind) {
    case StepKind::peer_login: send_request(r, build_peer_login_request); break;
    case StepKind::peer_keepalive: send_request(r, build_peer_keepalive_request); break;
    case StepKind::peer_list: send_peer_list(r, s.count); break;
    case StepKind::call: start_voice_call(r, s.call); break;
    case StepKind::position: start_position_report(r, s.position); break;
    default: break;
    }
}

// Runs at the start and again after a restart with --down. The main socket goes into fds[0] and
// the second into fds[1], the order in which the loop counts them.
bool open_sockets(Repeater& r) {
    r.main_fd = r.fds[0] = open_udp(r.o.bind_ip, r.o.port);
    if (r.main_fd < 0) return false;
    if (r.o.other_port != 0) {
        r.other_fd = r.fds[1] = open_udp(r.o.other_ip, r.o.other_port);
        if (r.other_fd < 0) return false;
    }
    if (r.o.daemon_ip[0] != '\0') {
        r.daemon = make_address(r.o.daemon_ip, r.o.daemon_port);
        r.know_daemon = true;
    }
    if (r.late_left > 0) log_note("repeater starts late: off until the daemon's keep-alive request %d", r.o.late);
    else log_up(r);
    return true;
}

void log_up(const Repeater& r) {
    char daemon[48] = "learnt from its first datagram";
    if (r.know_daemon) std::snprintf(daemon, sizeof daemon, "%s:%u", r.o.daemon_ip, r.o.daemon_port);
    log_note("repeater up at %s:%u, peer %u%s, daemon %s, %d peer-list entries", r.o.bind_ip, r.o.port, r.o.id,
             r.o.silent ? ", silent" : "", daemon, r.o.peers);
    if (r.other_fd >= 0) log_note("second peer %u at %s:%u", r.o.other_id, r.o.other_ip, r.o.other_port);
}

}  // namespace

int run_repeater(SimOptions& o) {
    Repeater r{o, o.steps};
    r.late_left = o.late;
    r.dice = make_loss_dice(o.loss, o.dup, o.loss_seed);
    // Logged with the seed so that a run with losses can be repeated.
    if (o.loss > 0 || o.dup > 0)
        log_note("voice bursts: %g dropped, %g sent twice, seed %u", o.loss, o.dup, o.loss_seed);
    if (o.delay > 0) {
        log_note("repeater starts late: off for %g s", o.delay);
        // The sockets are not open yet during this wait, so nothing is received at all. With
        // --late they are open and each datagram is read and dropped.
        sleep_until(o.delay);
    }
    if (!open_sockets(r)) return 2;
    // The descriptor count is settled here once. It stays right across a restart because the same
    // sockets are reopened into the same places of fds.
    run_loop(o.steps, o.run_time, r.fds, r.other_fd >= 0 ? 2 : 1, [&](const Step& s) { play_step(r, s); },
             [&](int fd) { drain(r, fd); },
             [&](double now) {
                 const double voice = send_due_packets(r.calls, now, [&](const OutgoingCall& c, CallPosition pos,
                                                                          uint16_t pn) { send_voice(r, c, pos, pn); });
                 const double data = send_due_reports(r.reports, now, [&](const OutgoingReport& rep, int index) {
                     send_data(r, rep, index);
                 });
                 const double up = reopen_when_due(r.up_at, now, [&] { return open_sockets(r); });
                 // The earliest of the three times is returned as the next one due. With voice due
                 // at 10.06, data at 10.04 and no reopening sooner, that is 10.04.
                 const double next = voice < data ? voice : data;
                 return up < next ? up : next;
             });
    // Calls that are still open when the run ends are closed before the totals are printed.
    for (HeardCall& c : r.heard) close_heard_call(c);
    log_note("repeater stopped after %.1f s: %u received, %u bad trailers, %u sent, %u calls sent, %u voice packets heard, "
             "%u position reports sent, %u voice bursts dropped, %u sent twice, %u de-registrations",
             seconds_since_start(), r.received, r.bad, r.sent, r.calls_sent, r.voice_heard, r.reports_sent,
             r.dice.dropped, r.dice.doubled, r.deregistrations);
    close_sockets(r);
    // The exit status is 2 when the sockets could not be opened at the start, 1 when a bad trailer
    // was received, and 0 otherwise.
    return r.bad > 0 ? 1 : 0;
}

}  // namespace corvane::sim
