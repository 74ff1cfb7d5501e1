// SPDX-License-Identifier: GPL-2.0-or-later
#include "master_role.hpp"

#include <arpa/inet.h>

#include <array>
#include <cstdio>

#include "dmr/AMBEplus2_33.hpp"
#include "master_packets.hpp"
#include "master_shapes.hpp"
#include "master_voice.hpp"
#include "sim_clock.hpp"
#include "master/voice_frame.hpp"
#include "sim_log.hpp"
#include "sim_loop.hpp"
#include "sim_loss.hpp"

#include <random>
#include <cstdio>
#include "sim_udp.hpp"

namespace corvane::sim {

namespace {

// Runs the simulated master: it answers logins, acknowledges identification pairs, decodes the
// voice it hears and sends the calls its steps ask for. run_master hands run_loop three callbacks,
// for a step that is due, for a readable socket and for timed work. Received datagrams go through
// drain to on_audio or on_rdac; outgoing frames go through send_frame and, with jitter, wait in
// the delay line until flush_path sends them. All of it shares one Master record, whose sockets
// can close and reopen during a restart.
constexpr uint8_t kAnswer = 0x41;

// A voice frame on its way over a path with jitter: it leaves at `due`.
struct Delayed {
    bool used = false;
    double due = 0;
    std::array<uint8_t, MASTER_FRAME_LEN> bytes{};
    // The log text is made when the frame is queued and kept with it, because it is logged only
    // when the frame really leaves.
    char what[400] = {};
};
constexpr std::size_t DELAY_LINE = 256;  // 15 s of one call's frames at 60 ms

struct Master {
    const SimOptions& o;
    StepList& steps;  // its event ("login") times the steps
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
    // One call and one embedded-LC collector per timeslot (0..2), so calls on
    // both slots at once are told apart.
    EmbeddedLcCollector lc[3] = {};
    ReceivedCall heard[3] = {};
    unsigned frames_heard = 0;
    unsigned positions = 0;  // 66-byte position packets
    LossDice dice{};
    int fds[2] = {-1, -1};  // what the loop waits on: closed (-1) while a restart keeps them down
    double up_at = -1;      // a restart reopens the sockets then
    unsigned restarts = 0;
    std::array<Delayed, DELAY_LINE> line{};
    std::mt19937 jitter_dice{1};
    unsigned delayed = 0;
    // "overtake=MS": per call (the index of calls), its first header held until burst A is on its way.
    std::array<Delayed, MAX_CALLS> held_header{};
};

void send_now(Master& m, const uint8_t* bytes, std::size_t n, const char* what) {
    // The time is taken before sending, so the log shows when the frame left and not when the call
    // returned.
    const timeval when = wall_now();
    send_datagram(m.audio_fd, m.daemon, bytes, n);
    log_datagram_at(when, Direction::tx, m.o.audio_port, m.daemon, bytes, n, what);
}

// Puts a frame on the path to leave at `due` (seconds since start); returns when it leaves.
double send_at(Master& m, const std::array<uint8_t, MASTER_FRAME_LEN>& out, const char* what, double now, double due) {
    if (due <= now) {
        send_now(m, out.data(), out.size(), what);
        return now;
    }
    for (Delayed& d : m.line)
        if (!d.used) {
            d.used = true;
            d.due = due;
            d.bytes = out;
            std::snprintf(d.what, sizeof d.what, "%s", what);
            ++m.delayed;
            return due;
        }
    send_now(m, out.data(), out.size(), what);  // the line is full: no delay
    return now;
}

// Over a path with --latency and --jitter: each frame its own delay, the
// latency plus uniform 0..jitter ms, from `extra` seconds after now.
double send_over_path(Master& m, const std::array<uint8_t, MASTER_FRAME_LEN>& out, const char* what, double now,
                      double extra = 0) {
    double delay = extra + m.o.latency_ms / 1000.0;
    if (m.o.jitter_ms > 0) delay += std::uniform_real_distribution<double>(0, m.o.jitter_ms / 1000.0)(m.jitter_dice);
    return send_at(m, out, what, now, now + delay);
}

void send_shape_frame(Master& m, const OutgoingCall& c, ShapeFrame kind, uint16_t pn, double now, double extra) {
    std::array<uint8_t, MASTER_FRAME_LEN> out{};
    build_shape_frame(out, c, kind, pn);
    char what[200];
    describe_shape_frame(c, kind, pn, what, sizeof what);
    send_over_path(m, out, what, now, extra);
}

// Sends the frames whose delay is over, in the order of their due times; the
// earliest still on the way, or a large number.
double flush_path(Master& m, double now) {
    double next = 1e18;
    for (;;) {
        Delayed* first = nullptr;
        // Entries are reused wherever one is free, so position says nothing about order and the
        // whole line is searched for the earliest due time.
        for (Delayed& d : m.line)
            if (d.used && (first == nullptr || d.due < first->due)) first = &d;
        if (first == nullptr) return next;
        if (first->due > now) return first->due;
        send_now(m, first->bytes.data(), first->bytes.size(), first->what);
        first->used = false;
    }
}

void learn_daemon(Master& m, const sockaddr_in& from) {
    // The first sender on the audio port stays the target for calls; later datagrams from
    // elsewhere do not move it, nor do those on the RDAC port.
    if (m.know_daemon) return;
    m.daemon = from;
    m.know_daemon = true;
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
    log_note("daemon taken to be at %s:%u (first datagram)", ip, ntohs(from.sin_port));
}

// The frame's timeslot as an index of the per-slot records; slots above 2 share 0's.
std::size_t slot_index(const uint8_t* p) {
    const uint8_t slot = p[FRAME_SLOT] & 0x0F;
    return slot <= 2 ? slot : 0;
}

void on_voice_frame(Master& m, const uint8_t* p, std::size_t n, const sockaddr_in& from, const timeval& when) {
    MasterFrame f;
    const std::size_t slot = slot_index(p);
    // The collector gathers an embedded LC over several frames, so each slot needs its own and
    // frames must be read in order of arrival.
    read_master_frame(p, m.lc[slot], f);
    char what[400];
    describe_master_frame(f, what, sizeof what);
    log_datagram_at(when, Direction::rx, m.o.audio_port, from, p, n, what);
    ++m.frames_heard;
    // Done after logging, so a call summary follows the frame that brought it about.
    receive_frame(m.heard[slot], f);
}

void on_audio(Master& m, const uint8_t* p, std::size_t n, const sockaddr_in& from, const timeval& when) {
    learn_daemon(m, from);
    // A frame one byte longer is taken too; the extra byte shows in the log but is not copied for
    // decoding.
    if (n == MASTER_FRAME_LEN || n == MASTER_FRAME_LEN + 1) return on_voice_frame(m, p, n, from, when);
    char what[240];
    describe_audio_port(p, n, what, sizeof what);
    log_datagram(Direction::rx, m.o.audio_port, from, p, n, what);
    if (n == POSITION_PACKET_LEN) ++m.positions;
    // From here on the length alone decides: a one-byte datagram counts as a login whatever its
    // value.
    if (n != 1) return;
    ++m.logins;
    // Marked before the silent check, so steps timed by the login also run when the master does
    // not answer.
    mark_event(m.steps, StepEvent::login, seconds_since_start());
    if (m.o.silent) return;
    // The answer goes to the sender, which need not be the address that calls go to, and takes no
    // part in the jitter.
    send_datagram(m.audio_fd, from, &kAnswer, ANSWER_LEN);
    log_datagram(Direction::tx, m.o.audio_port, from, &kAnswer, ANSWER_LEN, "keep-alive answer");
    ++m.answers;
}

void acknowledge(Master& m, const sockaddr_in& from) {
    std::array<uint8_t, RDAC_ACK_BYTES> ack{};
    const std::size_t n = build_rdac_ack(ack);
    sockaddr_in to = from;
    // The acknowledgement goes to the sender's IP address but to the configured port, not the one
    // the datagram came from.
    to.sin_port = htons(m.o.ack_port);
    send_datagram(m.rdac_fd, to, ack.data(), n);
    log_datagram(Direction::tx, m.o.rdac_port, to, ack.data(), n, "RDAC acknowledgement");
    ++m.acks;
}

void on_rdac(Master& m, const uint8_t* p, std::size_t n, const sockaddr_in& from) {
    char what[400];
    describe_rdac_port(p, n, what, sizeof what);
    log_datagram(Direction::rx, m.o.rdac_port, from, p, n, what);
    // Must be worked out before the next line overwrites first_half. Lengths 225, 71 make a pair;
    // 225, 30, 71 do not, and a second 71 in a row does not count either.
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
        timeval when{};
        const ssize_t n = receive_udp(fd, buffer.data(), buffer.size(), from, &when);
        // Only a negative result ends the loop. An empty datagram gives 0 and is handled like the
        // others, so those waiting behind it are still read.
        if (n < 0) return;
        if (fd == m.audio_fd) on_audio(m, buffer.data(), static_cast<std::size_t>(n), from, when);
        else on_rdac(m, buffer.data(), static_cast<std::size_t>(n), from);
    }
}

// "wakeup": the wake-up frames take the call's first places; its own frames follow on the 60 ms grid.
void start_shape(Master& m, OutgoingCall& c) {
    if (!c.spec.shape.wakeup) return;
    const double now = seconds_since_start();
    for (int i = 0; i < WAKEUP_FRAMES; ++i) send_shape_frame(m, c, ShapeFrame::wakeup, 0, now, i * PACKET_INTERVAL);
    c.start += WAKEUP_FRAMES * PACKET_INTERVAL;
}

void start_voice_call(Master& m, const CallSpec& call) {
    CallSpec spec = call;
    if (spec.alias.count == 0) spec.alias = m.o.talker_alias;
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
    char shape[200];
    describe_shape(spec.shape, shape, sizeof shape);
    log_note("call starts: %s, frames %u..%u, 60 ms apart%s%s", what, c->first_pn,
             static_cast<uint16_t>(c->first_pn + call_length(spec, spec.sync) - 1), shape,
             unbridged_note(m.o.timeslots, spec.ts));
    start_shape(m, *c);
}

// "overtake": the header held for call c (m.held_header runs beside m.calls).
Delayed& header_held_for(Master& m, const OutgoingCall& c) { return m.held_header[static_cast<std::size_t>(&c - m.calls)]; }

// The call's shape before a frame of its own: true when it holds the frame
// back (the first header of "overtake").
bool hold_for_shape(Master& m, const OutgoingCall& c, CallPosition pos, const std::array<uint8_t, MASTER_FRAME_LEN>& out,
                    const char* what) {
    if (c.spec.shape.overtake_ms <= 0 || pos.part != CallPart::header || pos.n != 0) return false;
    Delayed& h = header_held_for(m, c);
    h.used = true;
    h.bytes = out;
    std::snprintf(h.what, sizeof h.what, "%s", what);
    log_note("overtake: header frame held until %d ms after burst A", c.spec.shape.overtake_ms);
    return true;
}

// The call's shape after burst `pos` has gone out (at `left`, off the path):
// the held header, a sync frame after D, a stray terminator.
void after_burst_shape(Master& m, OutgoingCall& c, CallPosition pos, uint16_t pn, double now, double left) {
    const NetworkShape& s = c.spec.shape;
    Delayed& h = header_held_for(m, c);
    if (h.used && pos.n == 0) {
        h.used = false;
        send_at(m, h.bytes, h.what, now, left + s.overtake_ms / 1000.0);
    }
    if (s.wakeup && pos.n % 6 == 3) send_shape_frame(m, c, ShapeFrame::sync, 0, now, SYNC_AFTER_D);
    if (s.stray_after != pos.n + 1) return;
    send_shape_frame(m, c, ShapeFrame::stray_terminator, static_cast<uint16_t>(pn - s.stray_behind), now,
                     s.stray_queued ? PACKET_INTERVAL : STRAY_AFTER_BURST);
    // As a sender that queued the stray with the call's frames: the rest of the call a place later.
    if (s.stray_queued) c.start += PACKET_INTERVAL;
}

void send_frame(Master& m, OutgoingCall& c, CallPosition pos, uint16_t pn, double now) {
    std::array<uint8_t, MASTER_FRAME_LEN> out{};
    build_master_frame(out, c, pos, pn);
    char what[400];
    describe_sent_frame(c, pos, pn, what, sizeof what);
    if (hold_for_shape(m, c, pos, out, what)) return;
    const BurstFate fate = pos.part == CallPart::burst ? draw_fate(m.dice) : BurstFate::send;
    if (fate == BurstFate::drop) log_note("loss: burst frame packet %u not sent", pn);
    double left = now;
    for (int copy = 0; copy < copies(fate); ++copy) {
        if (copy == 1) log_note("duplicate: burst frame packet %u sent again", pn);
        const double t = send_over_path(m, out, what, now);
        if (copy == 0) left = t;
    }
    if (pos.part == CallPart::burst) after_burst_shape(m, c, pos, pn, now, left);
    if (c.next + 1 < call_length(c.spec, c.with_sync)) return;
    ++m.calls_sent;
    char call[160];
    describe_call(c.spec, call, sizeof call);
    log_note("call sent: %s, %d frames %u..%u, %d bursts, %d vocoder frames, %d with flipped bits", call,
             call_length(c.spec, c.with_sync), c.first_pn, pn, call_bursts(c.spec), 3 * call_bursts(c.spec),
             c.spec.flip_count);
}

bool open_sockets(Master& m) {
    m.audio_fd = m.fds[0] = open_udp(m.o.bind_ip, m.o.audio_port);
    // The second socket is not tried when the first failed, so checking rdac_fd alone covers both.
    m.rdac_fd = m.fds[1] = m.audio_fd < 0 ? -1 : open_udp(m.o.bind_ip, m.o.rdac_port);
    if (m.rdac_fd < 0) return false;
    log_note("master up at %s:%u and :%u%s%s", m.o.bind_ip, m.o.audio_port, m.o.rdac_port,
             m.o.silent ? ", silent" : "", m.o.no_ack ? ", no acknowledgements" : "");
    return true;
}

void close_sockets(Master& m) {
    close_all(m.fds);
    m.audio_fd = m.rdac_fd = -1;
}

// A restart, as when the master process is restarted: the sockets close for
// --down seconds, the calls being sent are cut off, and what it knew of the
// daemon's login and identification is gone.
void restart(Master& m) {
    for (OutgoingCall& c : m.calls)
        if (c.active) {
            log_note("call cut off by the restart after %d of %d frames", c.next, call_length(c.spec, c.with_sync));
            c.active = false;
        }
    for (ReceivedCall& c : m.heard) close_received_call(c);
    for (Delayed& h : m.held_header) h.used = false;
    m.first_half = false;
    for (EmbeddedLcCollector& lc : m.lc) lc = EmbeddedLcCollector{};
    ++m.restarts;
    close_sockets(m);
    m.up_at = seconds_since_start() + m.o.down;
    log_note("restarted: sockets closed for %g s, login and identification forgotten", m.o.down);
}

}  // namespace

int run_master(SimOptions& o) {
    init_Golay_23_12();  // the decoder of the frames the daemon sends needs it
    Master m{o, o.steps};
    m.dice = make_loss_dice(o.loss, o.dup, o.loss_seed);
    m.jitter_dice.seed(o.loss_seed);
    if (!open_sockets(m)) return 2;
    if (o.daemon_ip[0] != '\0') {
        m.daemon = make_address(o.daemon_ip, o.daemon_port);
        m.know_daemon = true;
    }
    if (o.loss > 0 || o.dup > 0)
        log_note("burst frames: %g dropped, %g sent twice, seed %u", o.loss, o.dup, o.loss_seed);
    if (o.jitter_ms > 0) log_note("path jitter: each voice frame delayed 0..%g ms, seed %u", o.jitter_ms, o.loss_seed);
    if (o.latency_ms > 0) log_note("path latency: each voice frame delayed %g ms more", o.latency_ms);
    run_loop(
        o.steps, o.run_time, m.fds, 2,
        [&](const Step& s) {
            if (s.kind == StepKind::call) start_voice_call(m, s.call);
            if (s.kind == StepKind::restart) restart(m);
        },
        [&](int fd) { drain(m, fd); },
        [&](double now) {
            const double next = send_due_packets(m.calls, now, [&](OutgoingCall& c, CallPosition pos,
                                                              uint16_t pn) { send_frame(m, c, pos, pn, now); });
            const double path = flush_path(m, now);
            const double up = reopen_when_due(m.up_at, now, [&] { return open_sockets(m); });
            const double soonest = path < next ? path : next;
            return up < soonest ? up : soonest;
        });
    for (ReceivedCall& c : m.heard) close_received_call(c);
    log_note("master stopped after %.1f s: %u \"A\" received, %u answered, %u RDAC pairs, %u acknowledged, "
             "%u calls sent, %u voice frames received, %u position packets received, %u restarts, "
             "%u burst frames dropped, %u sent twice",
             seconds_since_start(), m.logins, m.answers, m.pairs, m.acks, m.calls_sent, m.frames_heard, m.positions,
             m.restarts, m.dice.dropped, m.dice.doubled);
    close_sockets(m);
    return 0;
}

}  // namespace corvane::sim
