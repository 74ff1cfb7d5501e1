// SPDX-License-Identifier: GPL-2.0-or-later
#include "motorola/link_reader.hpp"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include "core/byte_order.hpp"
#include "core/config.hpp"
#include "core/heartbeat.hpp"
#include "core/log_time.hpp"
#include "core/log_priority.hpp"
#include "core/monotonic.hpp"
#include "core/sockets.hpp"
#include "core/wakeup.hpp"
#include "core/terminal.hpp"
#include "motorola/control_packets.hpp"
#include "motorola/opcodes.hpp"
#include "motorola/signing.hpp"

namespace corvane {

uint8_t debug = 1;
ReaderHooks link_reader_hooks;

namespace {

constexpr int kMinExamined = 16;   // packets this short are never dispatched
constexpr int kRegistrationReply = 26;
constexpr int kPeerEntry = 11;
constexpr int kPeerListStart = 7;
constexpr int kTooManyPeers = 3;

int64_t seconds_of(int64_t us) { return us / 1'000'000; }

int32_t peer_id(const uint8_t* p) { return static_cast<int32_t>(get_be<4>(p)); }

void send_packet(const ReaderContext& ctx, const sockaddr_in& to, const uint8_t* data, size_t len) {
    send_datagram(ctx.motorola_sock, to, data, len);
}

// Reads one datagram into sendBuffer; its length (0 for an empty one, which
// is dropped like any short one), or -1 when none is queued.
int receive(ReaderState& state, const ReaderContext& ctx, sockaddr_in& sender) {
    if (ctx.motorola_sock < 0) return -1;
    socklen_t len = sizeof sender;
    const ssize_t n = recvfrom(ctx.motorola_sock, state.sendBuffer.data(), state.sendBuffer.size(),
                               MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sender), &len);
    return n >= 0 ? static_cast<int>(n) : -1;
}

const char* ip_text(const sockaddr_in& a, char (&out)[INET_ADDRSTRLEN]) {
    inet_ntop(AF_INET, &a.sin_addr, out, sizeof out);
    return out;
}

// The first thing a wrong NetworkKey shows: the repeater talks, nothing is accepted.
// The key itself is never printed.
void note_bad_trailer(ReaderState& state, const ReaderContext& ctx, int64_t now_us) {
    const unsigned n = state.bad_trailers.note(seconds_of(now_us));
    if (n == 0) return;
    LogTime stamp;
    log_time(stamp, std::time(nullptr));
    char ip[INET_ADDRSTRLEN];
    log_line(Severity::warning,
             "%s %u datagram(s) from the repeater %s failed the authentication check: "
             "NetworkKey most likely differs from the repeater's network key\n",
             stamp, n, ip_text(ctx.repeater, ip));
}

void note_reregistration(ReaderState& state, const ReaderContext& ctx, int64_t now_us) {
    const unsigned n = state.reregistrations.note(seconds_of(now_us));
    if (n == 0) return;
    LogTime stamp;
    log_time(stamp, std::time(nullptr));
    char ip[INET_ADDRSTRLEN];
    log_line(Severity::warning,
             "%s Repeater %s:%u is silent: registering again (%u registration(s) sent since the last such line)\n",
             stamp, ip_text(ctx.repeater, ip), static_cast<unsigned>(ntohs(ctx.repeater.sin_port)), n);
}

// Keeps the datagram in sendBuffer only if its trailer verifies.
bool accept(ReaderState& state, const ReaderContext& ctx, const sockaddr_in& sender, int n, int64_t now_us) {
    state.received = -1;
    if (n <= 0) return false;
    if (!verify_packet(state.sendBuffer.data(), static_cast<size_t>(n), ctx.key)) {
        if (ctx.board != nullptr) ctx.board->trailer_failure();
        if (sender.sin_addr.s_addr == ctx.repeater.sin_addr.s_addr) note_bad_trailer(state, ctx, now_us);
        return false;
    }
    if (ctx.board != nullptr) ctx.board->accepted(now_us);
    state.received = n;
    ctx.from->store(sender);
    if (sender.sin_addr.s_addr == ctx.repeater.sin_addr.s_addr) state.heard_repeater = true;
    return true;
}

TurnOutcome peer_list(const ReaderState& state, const ReaderContext& ctx) {
    const uint8_t* p = state.sendBuffer.data();
    const int len = state.received;
    if (debug) {
        std::printf("len master peer %d\n", len);
        std::printf("Master peer list reply\n");
        std::printf("Len %d\n", len);
    }
    std::printf("SRC-ID:%d\n", peer_id(p + 1));
    const int entries = p[6] / kPeerEntry;
    // Entries are read only from the body, never from the trailer or past the datagram.
    const int body = len - static_cast<int>(TRAILER_LEN);
    int shown = 0;
    for (int k = 0; k < entries; ++k) {
        const int at = kPeerListStart + kPeerEntry * k;
        if (at + kPeerEntry > body) break;
        const uint8_t* e = p + at;
        std::printf("PEER%d-ID:%d\n", k + 1, peer_id(e));
        std::printf("PEER%d-IP = %d.%d.%d.%d \n", k + 1, e[4], e[5], e[6], e[7]);
        std::printf("PEER%d-Port = %d\n\n", k + 1, static_cast<int>(get_be<2>(e + 8)));
        ++shown;
    }
    if (shown < entries)
        std::printf("Peer list announces %d entries, only %d lie within the %d bytes received\n",
                    entries, shown, len);
    if (entries >= kTooManyPeers) {
        // In the daemon the stop lines are the log's last: standard output's
        // lock is taken here and held until the body's _exit, so no other
        // thread (the start-up's remaining lines, under load) prints after them.
        if (ctx.stop_holds_log) flockfile(stdout);
        std::printf("\n");
        log_line(Severity::error, "TOO MANY PEERS IN NETWORK! (%d)\n", entries);
        log_line(Severity::error, "Program stopped.\n");
        return TurnOutcome::stop;
    }
    return TurnOutcome::carry_on;
}

void answer_peer(const ReaderState& state, const ReaderContext& ctx, const sockaddr_in& sender,
                 const char* format, const uint8_t* reply, size_t reply_len) {
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &sender.sin_addr, ip, sizeof ip);
    std::printf(format, peer_id(state.sendBuffer.data() + 1), ip);
    send_packet(ctx, sender, reply, reply_len);
}

// Returns whether the rest of the turn is skipped (a drop) or the daemon must stop.
enum class Dispatch { go_on, drop, stop };

Dispatch branch(const PacketHook& hook, const ReaderState& state, const ReaderContext& ctx) {
    const std::span<const uint8_t> packet(state.sendBuffer.data(), static_cast<std::size_t>(state.received));
    return hook(packet, ctx) ? Dispatch::drop : Dispatch::go_on;
}

Dispatch dispatch(ReaderState& state, const ReaderContext& ctx, const sockaddr_in& sender) {
    switch (state.sendBuffer[0]) {
    case OP_KEEP_ALIVE_REQUEST:
        if (debug) {
            std::printf("Master keep alive request from master\n");
            std::printf("Len %d\n", state.received);
        }
        return Dispatch::go_on;
    case OP_KEEP_ALIVE_REPLY:
        ctx.link->motorola_repeater_online = REPEATER_ALIVE_SECONDS;
        if (ctx.board != nullptr) ctx.board->repeater_alive();
        return Dispatch::go_on;
    case OP_PEER_LIST_REPLY:
        return peer_list(state, ctx) == TurnOutcome::stop ? Dispatch::stop : Dispatch::go_on;
    case OP_PEER_LOGIN_REQUEST:
        answer_peer(state, ctx, sender, "Login PEER-ID:%d from IP:%s\n", peer_95.data(), peer_95.size());
        return Dispatch::go_on;
    case OP_PEER_KEEP_ALIVE_REQUEST:
        answer_peer(state, ctx, sender, "Send 99 PEER-ID:%d IP:%s\n", peer_99.data(), peer_99.size());
        return Dispatch::go_on;
    case OP_GROUP_VOICE:
    case OP_PRIVATE_VOICE:
        return branch(ctx.hooks.voice, state, ctx);
    case OP_DATA:
        return branch(ctx.hooks.data, state, ctx);
    default:
        return Dispatch::go_on;
    }
}

void keep_alive_step(ReaderState& state, const ReaderContext& ctx, int64_t now_us) {
    if (ctx.link->master_online > 0) send_to_master(ctx, &MASTER_LOGIN, 1);
    // On a fixed grid, so the requests stay 5 s apart however late a turn ran;
    // after a long stall (a suspended board) the grid starts anew rather than
    // sending the missed steps back to back.
    state.keepalive_due_us += KEEPALIVE_PERIOD_US;
    if (state.keepalive_due_us <= now_us) state.keepalive_due_us = now_us + KEEPALIVE_PERIOD_US;
    // A repeater that rebooted, or was not up at our start, forgets us: register again
    // while it is silent, so the link comes back without a restart.
    if (ctx.link->motorola_repeater_online == 0 && !state.heard_repeater) {
        note_reregistration(state, ctx, now_us);
        send_packet(ctx, ctx.repeater, start.data(), start.size());
        if (ctx.board != nullptr) ctx.board->registration();
    }
    state.heard_repeater = false;
    send_packet(ctx, ctx.repeater, start_hb.data(), start_hb.size());
}

}  // namespace

void send_to_master(const ReaderContext& ctx, const uint8_t* data, std::size_t len) {
    sockaddr_in to{};
    if (master_destination(ctx.master_audio, ctx.master, to)) send_datagram(ctx.audio_sock, to, data, len);
}

void reader_start(const ReaderContext& ctx) {
    send_packet(ctx, ctx.repeater, start.data(), start.size());
    if (ctx.board != nullptr) ctx.board->registration();
    std::printf("%s", ansi("\033[0;33m"));
    std::printf("Start Zovu           Modul  V0.01\n");
    std::printf("%s", ansi("\033[0m"));
}

void arm_keep_alive(ReaderState& state, int64_t now_us) { state.keepalive_due_us = now_us + KEEPALIVE_PERIOD_US; }

ReaderWake link_reader_turn(ReaderState& state, const ReaderContext& ctx, int64_t now_us) {
    state.received = -1;
    for (int i = 0; i < READS_PER_TURN; ++i) {
        sockaddr_in sender{};
        const int n = receive(state, ctx, sender);
        if (n < 0) break;
        if (link_reader_handle(state, ctx, sender, n, now_us) == TurnOutcome::stop) return {TurnOutcome::stop, now_us};
        if (i + 1 == READS_PER_TURN) return {TurnOutcome::carry_on, now_us};  // more may wait: come back at once
    }
    // The socket is empty: as a handling without a datagram would, run a
    // keep-alive step that is due, also one a dropped packet put off.
    if (now_us >= state.keepalive_due_us) keep_alive_step(state, ctx, now_us);
    return {TurnOutcome::carry_on, state.keepalive_due_us};
}

TurnOutcome link_reader_handle(ReaderState& state, const ReaderContext& ctx, const sockaddr_in& sender, int n,
                               int64_t now_us) {
    if (accept(state, ctx, sender, n, now_us) && state.received > kMinExamined) {
        const Dispatch d = dispatch(state, ctx, sender);
        if (d == Dispatch::stop) return TurnOutcome::stop;
        if (d == Dispatch::drop) return TurnOutcome::carry_on;
    }
    if (state.received == kRegistrationReply) send_packet(ctx, ctx.repeater, start2.data(), start2.size());
    if (now_us >= state.keepalive_due_us) keep_alive_step(state, ctx, now_us);
    return TurnOutcome::carry_on;
}

void* send_voice_to_master(void*) {
    ReaderContext ctx;
    ctx.motorola_sock = sockets.Corvane_sock;
    ctx.audio_sock = sockets.Local_Repeater_audio_srv_sock;
    ctx.repeater = peers.repeater;
    ctx.master_audio = peers.master_audio;
    ctx.master = &master_address;
    ctx.key = config.Key;
    ctx.link = &link_state;
    ctx.from = &fromUser2;
    ctx.board = &status_board;
    ctx.hooks = link_reader_hooks;
    ctx.stop_holds_log = true;
    reader_start(ctx);
    ReaderState state;
    arm_keep_alive(state, monotonic_now_us());
    for (;;) {
        const int64_t now = monotonic_now_us();
        heartbeats.stamp(Worker::link_reader, now);
        const ReaderWake wake = link_reader_turn(state, ctx, now);
        if (wake.outcome == TurnOutcome::stop) {
            std::fflush(stdout);
            _exit(0);
        }
        pollfd p{ctx.motorola_sock, POLLIN, 0};
        wait_until(std::span(&p, 1), bounded_deadline(wake.next_us, monotonic_now_us()));
    }
}

}  // namespace corvane
