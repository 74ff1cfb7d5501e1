// SPDX-License-Identifier: GPL-2.0-or-later
#include "bridge/master_reader.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bridge/master_voice_burst.hpp"
#include "bridge/slot_tag.hpp"
#include "core/log_priority.hpp"
#include "core/heartbeat.hpp"
#include "core/sockets.hpp"
#include "core/terminal.hpp"
#include "core/wakeup.hpp"
#include "master/keepalive.hpp"
#include "master/voice_frame.hpp"
#include "motorola/opcodes.hpp"

namespace corvane {

namespace {

constexpr int kMasterFrameWithExtra = 73;  // the 73rd byte is ignored
constexpr int kMaxSeqNum = 255;
constexpr unsigned kFlctrlModulus = 255;
constexpr int kRuleWidth = 78;

template <std::size_t N>
MasterFrameFields fields_of(const std::array<uint8_t, N>& b) {
    MasterFrameFields f;
    f.packet_number = frame_packet_number(b);
    f.source_id = frame_source_id(b);
    f.destination_id = frame_destination_id(b);
    f.slot = frame_slot(b);
    f.opcode = frame_is_private_call(b) ? OP_PRIVATE_VOICE : OP_GROUP_VOICE;
    return f;
}

MasterFrameFields read_frame(const MasterReaderState& s) { return fields_of(s.v2m_Buffer); }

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

// What converting one frame of a slot works on.
struct SlotTurn {
    MasterSlotState& st;
    SlotSchedule& queue;
    FrameStamp& stamp;
    const MasterReaderContext& ctx;
    const MasterFrameFields& f;
    const PlayStep& step;
    bool& built;  // a packet is in the out buffer
};

// Locks the frames coming to the source of their call's header; false drops the frame.
bool call_lock(MasterSlotState& s, const MasterFrameFields& f) {
    if (s.arrival_source == 0 || f.source_id == s.arrival_source) return true;
    std::printf("%sDMR-ID change: %d %d%s\r\n", log_prefix(Severity::warning), static_cast<int>(s.arrival_source),
                static_cast<int>(f.source_id), slot_tag(s.slot));
    return false;
}

// The LC the repeater gets in the ID block of headers and terminators.
FullLc call_lc(const MasterFrameFields& f) {
    return make_voice_lc(voice_flco(f.opcode == OP_PRIVATE_VOICE), f.destination_id, f.source_id);
}

void end_call(MasterSlotState& s) {
    s.transmitting = 0;
    s.send_header = 0;
    s.dmr_id = 0;
}

// Puts a completed header or terminator in the slot's out buffer. A call's
// header held by the 58 ms rule says how long it had to wait.
template <std::size_t N>
void build_packet(const SlotTurn& t, const std::array<uint8_t, N>& p, bool header) {
    OutPacket& out = t.queue.out;
    std::copy(p.begin(), p.end(), out.bytes.begin());
    out.body_len = static_cast<uint16_t>(N - TRAILER_LEN);
    if (header && t.step.header_hold)
        std::printf("%s add delay: %ldus to pacnum: %d%s\n", t.stamp.get(), static_cast<long>(t.step.hold_interval_us),
                    static_cast<int>(t.st.v2m_pac_num), slot_tag(t.st.slot));
    t.st.last_fields = t.f;
    t.st.last_burst = 0;
    t.built = true;
    ++t.st.tally.frames;
}

void voice_terminator(const SlotTurn& t) {
    MasterSlotState& s = t.st;
    const MasterFrameFields& f = t.f;
    std::printf("%s SENDE AUS %d%s\n", t.stamp.get(), s.v2m_seq_num, slot_tag(s.slot));
    end_call(s);
    auto& p = s.Voice_zovu64;
    write_voice_common(p, s, t.ctx.bridge_id, f, corvane::Voice_zovu64[MOT_SLOT]);
    if (is_old_frame(s, f.packet_number)) {
        if (t.ctx.board != nullptr) t.ctx.board->drop(CallDirection::network_to_repeater, FrameDrop::old_number);
        return;
    }
    take_packet_number(s, f.packet_number);
    set_mot_destination_id(p, f.destination_id);
    set_mot_id_block(p, call_lc(f), RS129_MASK_TERMINATOR_LC);
    s.mot_time += MOT_TIME_STEP;
    set_mot_timestamp(p, s.mot_time);
    build_packet(t, p, false);
}

void start_call(const SlotTurn& t) {
    MasterSlotState& s = t.st;
    s.idshown = 0;
    s.send_header = 1;
    s.transmitting = 1;
    s.dmr_id = 0;
    if (++s.v2m_seq_num > kMaxSeqNum) s.v2m_seq_num = 0;
    std::printf("%s SENDE EIN %d%s\n", t.stamp.get(), s.v2m_seq_num, slot_tag(s.slot));
    s.tally = {};
    s.alias.reset();
    s.alias_changed = false;
    if (t.ctx.board != nullptr)
        t.ctx.board->call_start(CallDirection::network_to_repeater, s.slot,
                                {t.f.source_id, t.f.destination_id, t.f.opcode == OP_PRIVATE_VOICE});
    s.flctrl_random.seed(static_cast<std::minstd_rand::result_type>(t.ctx.clock.wall()));
    for (auto& b : s.flctrl) b = static_cast<uint8_t>(s.flctrl_random() % kFlctrlModulus);
}

void voice_header(const SlotTurn& t) {
    MasterSlotState& s = t.st;
    const MasterFrameFields& f = t.f;
    uint8_t phase = MOT_PHASE_REPEAT;
    if (s.send_header == 0) {
        start_call(t);
        phase = MOT_PHASE_FIRST_HEADER;
    }
    auto& p = s.Voice_zovu66;
    write_voice_common(p, s, t.ctx.bridge_id, f, corvane::Voice_zovu66[MOT_SLOT]);
    set_mot_destination_id(p, f.destination_id);
    set_mot_id_block(p, call_lc(f), RS129_MASK_VOICE_LC_HEADER);
    p[MOT_PHASE] = phase;
    s.dmr_id = f.source_id;
    // A header is never dropped for its packet number.
    s.v2m_pac_num = f.packet_number;
    take_packet_number(s, f.packet_number);
    s.mot_time += MOT_TIME_STEP;
    set_mot_timestamp(p, s.mot_time);
    build_packet(t, p, true);
}

void voice_frame(const SlotTurn& t, const VoiceFrame& frame) {
    MasterSlotState& s = t.st;
    const uint8_t burst_type = frame_burst_type(frame);
    if (burst_type == BURST_TYPE_HEADER) {
        voice_header(t);
        return;
    }
    s.send_header = 0;
    const int k = burst_index_of(burst_type);
    if (k == 0) return;
    OutPacket& out = t.queue.out;
    const BurstInput in{frame, t.f, t.ctx.bridge_id, t.stamp};
    const std::size_t body = build_voice_burst(s, in, k, out.bytes);
    if (body == 0) {
        if (t.ctx.board != nullptr) t.ctx.board->drop(CallDirection::network_to_repeater, FrameDrop::old_number);
        return;
    }
    out.body_len = static_cast<uint16_t>(body);
    s.last_fields = t.f;
    s.last_burst = k;
    t.built = true;
    ++s.tally.frames;
    if (s.alias_changed && t.ctx.board != nullptr) {
        std::array<char, TALKER_ALIAS_TEXT_SIZE> text{};
        s.alias.text(text);
        t.ctx.board->call_alias(CallDirection::network_to_repeater, s.slot, text.data());
    }
    s.alias_changed = false;
}

// The call's counts, after its packet left; a terminator ends the call shown
// on the board (as "SENDE AUS" does in the log).
void publish_tally(const MasterReaderContext& ctx, MasterSlotState& st, const SlotPlayout& p) {
    st.tally.playout_delay_ms = static_cast<uint32_t>(p.delay_us / 1000);
    if (ctx.board == nullptr) return;
    ctx.board->call_tally(CallDirection::network_to_repeater, st.slot, st.tally);
    ctx.board->playout_delay(st.slot, p.delay_us);
}

int64_t ceiling_of(const MasterReaderContext& ctx) { return static_cast<int64_t>(ctx.jitter_buffer_ms) * 1000; }

// A frame as it comes: announced in the log, locked to its call's source and
// handed to its slot's playout clock, which holds it until its turn.
void master_frame(MasterReaderState& s, const MasterReaderContext& ctx) {
    const MasterFrameFields f = read_frame(s);
    const uint8_t type = frame_type(s.v2m_Buffer);
    s.stamp.seconds = ctx.clock.wall();
    log_rx(s, f, type);
    if (!bridges_slot(ctx.timeslots, f.slot)) return;
    const std::size_t i = f.slot - 1u;
    MasterSlotState& st = s.slots[i];
    SlotSchedule& q = s.schedule[i];
    if (!call_lock(st, f)) {
        if (ctx.board != nullptr) ctx.board->drop(CallDirection::network_to_repeater, FrameDrop::other_source);
        return;
    }
    if (type != FRAME_TYPE_END && type != FRAME_TYPE_VOICE) return;
    const int64_t now = ctx.clock.monotonic_us();
    VoiceFrame frame;
    std::copy_n(s.v2m_Buffer.begin(), frame.size(), frame.begin());
    if (type == FRAME_TYPE_VOICE) {
        st.last_voice_us = now;
        if (frame_burst_type(frame) == BURST_TYPE_HEADER) st.arrival_source = f.source_id;
    } else {
        st.arrival_source = 0;
    }
    const ArrivalResult r = playout_arrive(q.playout, ceiling_of(ctx), frame, f.packet_number, now);
    // A frame of a call that has not started to leave counts for that call.
    CallTally& tally = r.next_call ? st.next_tally : st.tally;
    switch (r.what) {
    case Arrival::held:
        if (r.reordered) ++tally.reordered;
        break;
    case Arrival::late: ++tally.late; break;
    case Arrival::old:
        if (ctx.board != nullptr) ctx.board->drop(CallDirection::network_to_repeater, FrameDrop::old_number);
        return;
    case Arrival::overflow:
        // The master sending far faster than a frame each 60 ms: the frame is
        // lost before it changes the call.
        ++q.overflows;
        if (ctx.board != nullptr) ctx.board->drop(CallDirection::network_to_repeater, FrameDrop::full_queue);
        return;
    }
    if (ctx.board == nullptr) return;
    if (ceiling_of(ctx) > 0) ctx.board->frame_lateness(f.slot, r.lateness_us, r.what == Arrival::late, now);
    if (!r.next_call && (r.reordered || r.what == Arrival::late))
        ctx.board->call_tally(CallDirection::network_to_repeater, st.slot, st.tally);
}

// The packet of the step: the held frame converted, or a stand-in built.
bool build_step(MasterReaderState& s, const MasterReaderContext& ctx, std::size_t i, const PlayStep& step) {
    MasterSlotState& st = s.slots[i];
    SlotSchedule& q = s.schedule[i];
    bool built = false;
    if (step.kind == PlayKind::stand_in) {
        const int k = st.last_burst % 6 + 1;
        const std::size_t body = build_stand_in(st, ctx.bridge_id, k, step.number, q.out.bytes);
        q.out.body_len = static_cast<uint16_t>(body);
        st.last_burst = k;
        return body > 0;
    }
    const VoiceFrame& frame = step.held->frame;
    const MasterFrameFields f = fields_of(frame);
    const SlotTurn t{st, q, s.stamp, ctx, f, step, built};
    st.v2m_pac_num = f.packet_number;
    const uint8_t type = frame_type(frame);
    if (type == FRAME_TYPE_END)
        voice_terminator(t);
    else
        voice_frame(t, frame);
    return built;
}

// Sends every packet of slot i due now: each leaves as the clock says, built
// only then, so the converter sees the call in order.
void play_slot(MasterReaderState& s, const MasterReaderContext& ctx, const SendContext& sc, std::size_t i) {
    SlotSchedule& q = s.schedule[i];
    MasterSlotState& st = s.slots[i];
    const int64_t ceiling = ceiling_of(ctx);
    for (;;) {
        const PlayStep step = playout_step(q.playout, ceiling, ctx.clock.monotonic_us());
        if (step.kind == PlayKind::none) return;
        const bool terminator = step.kind == PlayKind::frame && frame_type(step.held->frame) == FRAME_TYPE_END;
        const bool built = build_step(s, ctx, i, step);
        if (step.first_of_call) {
            // The counts of its frames that came before it (a header starts the tally afresh).
            st.tally.reordered += st.next_tally.reordered;
            st.tally.late += st.next_tally.late;
            st.next_tally = {};
        }
        if (!built) {
            playout_skip(q.playout);
            continue;
        }
        playout_sent(q.playout, ceiling, step, send_out_packet(q.out, sc));
        publish_tally(ctx, st, q.playout);
        if (terminator && ctx.board != nullptr)
            ctx.board->call_end(CallDirection::network_to_repeater, st.slot, CallEnd::terminator);
    }
}

SendContext send_context(const MasterReaderContext& ctx) { return {ctx.motorola_sock, ctx.from, ctx.key, ctx.clock}; }

}  // namespace

const char* master_log_stamp(MasterReaderState& state) { return state.stamp.get(); }

void master_reader_start(MasterReaderState& state, const MasterReaderContext& ctx) {
    const int64_t now = ctx.clock.monotonic_us();
    for (SlotSchedule& q : state.schedule) playout_start(q.playout, now);
    for (MasterSlotState& s : state.slots) s.last_voice_us = now;
}

bool master_reader_timeout(MasterReaderState& state, const MasterReaderContext& ctx) {
    bool ended = false;
    const int64_t now = ctx.clock.monotonic_us();
    for (MasterSlotState& s : state.slots) {
        if (s.transmitting != 1 || !voice_timed_out(now, s.last_voice_us)) continue;
        std::printf("%s SENDE TIMEOUT %d%s\n", state.stamp.get(), s.v2m_seq_num, slot_tag(s.slot));
        end_call(s);
        s.arrival_source = 0;
        playout_end_call(state.schedule[s.slot - 1u].playout);
        if (ctx.board != nullptr) ctx.board->call_end(CallDirection::network_to_repeater, s.slot, CallEnd::timeout);
        state.rx[s.slot] = 0;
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
    const SendContext sc = send_context(ctx);
    for (std::size_t i = 0; i < MASTER_SLOTS; ++i) play_slot(state, ctx, sc, i);
}

int64_t master_reader_next_due(const MasterReaderState& state, const MasterReaderContext& ctx) {
    int64_t due = NOTHING_DUE;
    for (const SlotSchedule& q : state.schedule) due = std::min(due, slot_next_due(q, ceiling_of(ctx)));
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
