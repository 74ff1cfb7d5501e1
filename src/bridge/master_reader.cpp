// SPDX-License-Identifier: GPL-2.0-or-later
#include "bridge/master_reader.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bridge/slot_tag.hpp"
#include "core/log_priority.hpp"
#include "core/heartbeat.hpp"
#include "core/sockets.hpp"
#include "core/terminal.hpp"
#include "core/wakeup.hpp"
#include "master/keepalive.hpp"
#include "master/voice_frame.hpp"
#include "motorola/opcodes.hpp"
#include "motorola/signing.hpp"

namespace corvane {

namespace {

constexpr int kMasterFrameWithExtra = 73;  // the 73rd byte is ignored
constexpr int kRuleWidth = 78;

MasterFrameFields read_frame(const MasterReaderState& s) { return frame_fields(s.v2m_Buffer); }

void log_rx(MasterReaderState& s, const MasterFrameFields& f, uint8_t type) {
    // Slots above 2 have no flag and are not announced.
    if (f.slot >= s.rx.size()) return;
    if (s.rx[f.slot] == 0) {
        s.rx[f.slot] = 1;
        std::printf("\n");
        for (int i = 0; i < kRuleWidth; ++i) std::putchar('_');
        std::printf("\n%s RX SLOT=%i DST_ID=%i SRC_ID=%i TYPE=Voice\n", s.stamp.get(), f.slot,
                    static_cast<int>(f.destination_id), static_cast<int>(f.source_id));
    }
    if (type == FRAME_TYPE_END) {
        std::printf("%s VOICE RX SLOT %i ENDE USER_ID=%i \n", s.stamp.get(), f.slot, static_cast<int>(f.source_id));
        s.rx[f.slot] = 0;
    }
}

// Locks the frames coming to the source of their call's header; false drops the frame.
bool call_lock(uint32_t locked, const MasterFrameFields& f, uint8_t slot) {
    if (locked == 0 || f.source_id == locked) return true;
    log_line(Severity::warning, "DMR-ID change: %d %d%s\r\n", static_cast<int>(locked), static_cast<int>(f.source_id),
             slot_tag(slot));
    return false;
}

SlotContext slot_context(MasterReaderState& s, const MasterReaderContext& ctx) {
    return {ctx.bridge_id, ctx.board, &s.stamp, ctx.clock.wall};
}

// A frame as it comes: announced in the log, locked to its call's source and
// handed to its slot, which holds it until its turn.
void master_frame(MasterReaderState& s, const MasterReaderContext& ctx) {
    const MasterFrameFields f = read_frame(s);
    const uint8_t type = frame_type(s.v2m_Buffer);
    s.stamp.seconds = ctx.clock.wall();
    log_rx(s, f, type);
    if (!bridges_slot(ctx.timeslots, f.slot)) return;
    const std::size_t i = f.slot - 1u;
    uint32_t& locked = s.locked_source[i];
    // A call the slot closed with a terminator of its own locks nothing more.
    if (s.slots[i].state() == CallState::ended) locked = 0;
    if (!call_lock(locked, f, f.slot)) {
        if (ctx.board != nullptr) ctx.board->drop(CallDirection::network_to_repeater, FrameDrop::other_source);
        return;
    }
    if (type != FRAME_TYPE_END && type != FRAME_TYPE_VOICE) return;
    VoiceFrame frame;
    std::copy_n(s.v2m_Buffer.begin(), frame.size(), frame.begin());
    if (type == FRAME_TYPE_END)
        locked = 0;
    else if (frame_burst_type(frame) == BURST_TYPE_HEADER)
        locked = f.source_id;
    s.slots[i].arrive(frame, f, ctx.clock.monotonic_us(), slot_context(s, ctx));
}

// Signs the packet built in the out buffer and sends it; returns the time
// after the send.
int64_t send_out_packet(OutPacket& p, const MasterReaderContext& ctx) {
    sign_packet(p.bytes.data(), p.body_len, ctx.key);
    sockaddr_in to{};
    if (ctx.from != nullptr && ctx.from->load(to))
        send_datagram(ctx.motorola_sock, to, p.bytes.data(), p.body_len + TRAILER_LEN);
    return ctx.clock.monotonic_us();
}

}  // namespace

const char* master_log_stamp(MasterReaderState& state) { return state.stamp.get(); }

void master_reader_start(MasterReaderState& state, const MasterReaderContext& ctx) {
    const int64_t now = ctx.clock.monotonic_us();
    for (std::size_t i = 0; i < MASTER_SLOTS; ++i) {
        state.slots[i] = NetworkSlot(static_cast<uint8_t>(i + 1), ctx.jitter_buffer_ms);
        state.slots[i].start(now);
    }
}

bool master_reader_timeout(MasterReaderState& state, const MasterReaderContext& ctx) {
    bool ended = false;
    const int64_t now = ctx.clock.monotonic_us();
    const SlotContext sc = slot_context(state, ctx);
    for (std::size_t i = 0; i < MASTER_SLOTS; ++i) {
        if (!state.slots[i].timeout(now, sc)) continue;
        state.locked_source[i] = 0;
        state.rx[i + 1] = 0;
        ended = true;
    }
    return ended;
}

void master_reader_handle(MasterReaderState& state, const MasterReaderContext& ctx, const sockaddr_in& sender,
                          int n) {
    // Only the n bytes of this datagram are looked at: whatever an older,
    // longer datagram left in v2m_Buffer beyond them is never read.
    if (n <= 0 || n > static_cast<int>(state.v2m_Buffer.size())) return;
    if (!from_master(sender.sin_addr.s_addr, ctx.master_ip, ctx.master)) return;
    if (state.v2m_Buffer[0] == MASTER_LOGIN && n > static_cast<int>(FRAME_SLOT)) state.v2m_Buffer[FRAME_SLOT] = 0;
    if (n == 1) {
        if (ctx.link != nullptr) master_answer(*ctx.link);
        return;
    }
    if (n != static_cast<int>(VOICE_FRAME_LEN) && n != kMasterFrameWithExtra) {
        if (ctx.board != nullptr) ctx.board->drop(CallDirection::network_to_repeater, FrameDrop::bad_length);
        return;
    }
    master_frame(state, ctx);
}

void master_reader_send_due(MasterReaderState& state, const MasterReaderContext& ctx) {
    const SlotContext sc = slot_context(state, ctx);
    // Each packet leaves as its slot's clock says, built only then, so the
    // converter sees the call in order.
    for (NetworkSlot& slot : state.slots)
        while (OutPacket* p = slot.take_due(ctx.clock.monotonic_us(), sc)) slot.sent(send_out_packet(*p, ctx), sc);
}

int64_t master_reader_next_due(const MasterReaderState& state, const MasterReaderContext&) {
    int64_t due = NOTHING_DUE;
    for (const NetworkSlot& slot : state.slots) due = std::min(due, slot.next_due());
    return due;
}

MasterTurn master_reader_turn(MasterReaderState& state, const MasterReaderContext& ctx) {
    master_reader_timeout(state, ctx);
    master_reader_send_due(state, ctx);
    if (ctx.audio_sock < 0) return MasterTurn::failed;
    // Wait for a datagram, or until the earliest packet is due; with nothing
    // queued at most the wait bound, so the idle thread still turns (heartbeat).
    const int64_t now = ctx.clock.monotonic_us();
    const int64_t next = master_reader_next_due(state, ctx);
    const int64_t due = bounded_deadline(next == NOTHING_DUE ? NO_DEADLINE : next, now);
    const int64_t us = std::max<int64_t>(0, due - now);
    const timespec wait{static_cast<std::time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
    pollfd p{ctx.audio_sock, POLLIN, 0};
    const int ready = ppoll(&p, 1, &wait, nullptr);
    if (ready < 0) return errno == EINTR ? MasterTurn::waited : MasterTurn::failed;
    if ((p.revents & (POLLNVAL | POLLERR)) != 0) return MasterTurn::failed;
    if ((p.revents & POLLIN) == 0) {
        master_reader_send_due(state, ctx);
        return MasterTurn::waited;
    }
    sockaddr_in sender{};
    socklen_t len = sizeof sender;
    const ssize_t n = recvfrom(ctx.audio_sock, state.v2m_Buffer.data(), state.v2m_Buffer.size(), MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&sender), &len);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? MasterTurn::waited : MasterTurn::failed;
    master_reader_handle(state, ctx, sender, static_cast<int>(n));
    master_reader_send_due(state, ctx);
    return MasterTurn::datagram;
}

void* send_voice_to_motorola(void*) {
    std::printf("%s", ansi("\033[0;33m"));
    std::printf("Start Voice to Motorola Pthread\n\n");
    std::printf("%s", ansi("\033[0;33m"));
    std::printf("%s", ansi("\033[0m\033[0m"));
    MasterReaderContext ctx;
    ctx.audio_sock = sockets.Local_Repeater_audio_srv_sock;
    ctx.master_ip = peers.master_audio.sin_addr.s_addr;
    ctx.master = &master_address;
    ctx.link = &link_state;
    ctx.motorola_sock = sockets.Corvane_sock;
    ctx.from = &fromUser2;
    std::memcpy(ctx.bridge_id.data(), config.MyBridgeID, ctx.bridge_id.size());
    ctx.key = config.Key;
    ctx.timeslots = config.Timeslots;
    ctx.jitter_buffer_ms = config.JitterBuffer;
    ctx.board = &status_board;
    static MasterReaderState state;  // lives for the process, off the thread's stack
    master_reader_start(state, ctx);
    for (;;) {
        heartbeats.stamp(Worker::master_reader, ctx.clock.monotonic_us());
        // A socket that could not be opened, or a failing read, must not burn a core.
        if (master_reader_turn(state, ctx) == MasterTurn::failed) ctx.clock.sleep_us(1000000);
    }
}

}  // namespace corvane
