// SPDX-License-Identifier: GPL-2.0-or-later
#include "bridge/master_reader.hpp"

#include <sys/socket.h>

#include <cstdio>
#include <cstring>

#include "bridge/master_voice_burst.hpp"
#include "core/config.hpp"
#include "core/sockets.hpp"
#include "core/terminal.hpp"
#include "master/keepalive.hpp"
#include "master/voice_frame.hpp"
#include "motorola/opcodes.hpp"

namespace corvane {

namespace {

constexpr int kMasterFrameWithExtra = 73;  // the 73rd byte is ignored
constexpr uint8_t kConvertedSlot = 2;
constexpr int kMaxSeqNum = 255;
constexpr unsigned kFlctrlModulus = 255;
constexpr int kRuleWidth = 78;

MasterFrameFields read_frame(const MasterReaderState& s) {
    const auto& b = s.v2m_Buffer;
    MasterFrameFields f;
    f.packet_number = frame_packet_number(b);
    f.source_id = frame_source_id(b);
    f.destination_id = frame_destination_id(b);
    f.slot = frame_slot(b);
    f.opcode = frame_is_private_call(b) ? OP_PRIVATE_VOICE : OP_GROUP_VOICE;
    return f;
}

void log_rx(MasterReaderState& s, const MasterFrameFields& f, uint8_t type) {
    // Slots above 2 have no flag and are not announced.
    if (f.slot >= s.rx.size()) return;
    if (s.rx[f.slot] == 0) {
        s.rx[f.slot] = 1;
        std::printf("\n");
        for (int i = 0; i < kRuleWidth; ++i) std::putchar('_');
        std::printf("\n%s RX SLOT=%i DST_ID=%i SRC_ID=%i TYPE=Voice\n", master_log_stamp(s), f.slot,
                    static_cast<int>(f.destination_id), static_cast<int>(f.source_id));
    }
    if (type == FRAME_TYPE_END) {
        std::printf("%s VOICE RX SLOT %i ENDE USER_ID=%i \n", master_log_stamp(s), f.slot, static_cast<int>(f.source_id));
        s.rx[f.slot] = 0;
    }
}

// Locks a running call to its first source; false drops the frame.
bool call_lock(MasterReaderState& s, const MasterFrameFields& f) {
    if (s.transmitting != 1) return true;
    if (s.dmr_id == 0) {
        s.dmr_id = f.source_id;
        return true;
    }
    if (f.source_id == s.dmr_id) return true;
    std::printf("DMR-ID change: %d %d\r\n", static_cast<int>(s.dmr_id), static_cast<int>(f.source_id));
    return false;
}

// The LC the repeater gets in the ID block of headers and terminators.
FullLc call_lc(const MasterFrameFields& f) {
    return make_voice_lc(voice_flco(f.opcode == OP_PRIVATE_VOICE), f.destination_id, f.source_id);
}

void end_call(MasterReaderState& s) {
    s.transmitting = 0;
    s.send_header = 0;
    s.dmr_id = 0;
}

void voice_terminator(MasterReaderState& s, const MasterReaderContext& ctx, const MasterFrameFields& f) {
    std::printf("%s SENDE AUS %d\n", master_log_stamp(s), s.v2m_seq_num);
    end_call(s);
    auto& p = s.Voice_zovu64;
    write_voice_common(p, s, ctx, f);
    if (is_old_packet_number(s.old_v2m_pac_num, f.packet_number)) return;
    s.old_v2m_pac_num = f.packet_number;
    set_mot_destination_id(p, f.destination_id);
    set_mot_id_block(p, call_lc(f), RS129_MASK_TERMINATOR_LC);
    s.mot_time += MOT_TIME_STEP;
    set_mot_timestamp(p, s.mot_time);
    master_reader_send(s, ctx, p.data(), VOICE_TERMINATOR_BODY, false);
}

void start_call(MasterReaderState& s, const MasterReaderContext& ctx) {
    s.idshown = 0;
    s.send_header = 1;
    s.transmitting = 1;
    s.dmr_id = 0;
    if (++s.v2m_seq_num > kMaxSeqNum) s.v2m_seq_num = 0;
    std::printf("%s SENDE EIN %d\n", master_log_stamp(s), s.v2m_seq_num);
    s.flctrl_random.seed(static_cast<std::minstd_rand::result_type>(ctx.clock.wall()));
    for (auto& b : s.flctrl) b = static_cast<uint8_t>(s.flctrl_random() % kFlctrlModulus);
}

void voice_header(MasterReaderState& s, const MasterReaderContext& ctx, const MasterFrameFields& f) {
    uint8_t phase = MOT_PHASE_REPEAT;
    if (s.send_header == 0) {
        start_call(s, ctx);
        phase = MOT_PHASE_FIRST_HEADER;
    }
    auto& p = s.Voice_zovu66;
    write_voice_common(p, s, ctx, f);
    set_mot_destination_id(p, f.destination_id);
    set_mot_id_block(p, call_lc(f), RS129_MASK_VOICE_LC_HEADER);
    p[MOT_PHASE] = phase;
    s.dmr_id = f.source_id;
    // A header is never dropped for its packet number.
    s.v2m_pac_num = f.packet_number;
    s.old_v2m_pac_num = f.packet_number;
    s.mot_time += MOT_TIME_STEP;
    set_mot_timestamp(p, s.mot_time);
    master_reader_send(s, ctx, p.data(), VOICE_HEADER_BODY, true);
}

void voice_frame(MasterReaderState& s, const MasterReaderContext& ctx, const MasterFrameFields& f) {
    s.last_voice_us = ctx.clock.monotonic_us();
    const uint8_t burst_type = frame_burst_type(s.v2m_Buffer);
    if (burst_type == BURST_TYPE_HEADER) {
        voice_header(s, ctx, f);
        return;
    }
    s.send_header = 0;
    const int k = burst_index_of(burst_type);
    if (k == 0) return;
    const std::size_t body = build_voice_burst(s, ctx, k, f);
    if (body != 0) master_reader_send(s, ctx, s.Voice_zovu.data(), body, false);
}

void master_frame(MasterReaderState& s, const MasterReaderContext& ctx) {
    const MasterFrameFields f = read_frame(s);
    const uint8_t type = frame_type(s.v2m_Buffer);
    s.v2m_pac_num = f.packet_number;
    s.log_seconds = ctx.clock.wall();
    log_rx(s, f, type);
    if (f.slot != kConvertedSlot) return;
    if (!call_lock(s, f)) return;
    if (type == FRAME_TYPE_END)
        voice_terminator(s, ctx, f);
    else if (type == FRAME_TYPE_VOICE)
        voice_frame(s, ctx, f);
}

}  // namespace

const char* master_log_stamp(MasterReaderState& state) {
    if (state.log_formatted != state.log_seconds) {
        log_time(state.log_stamp, state.log_seconds);
        state.log_formatted = state.log_seconds;
    }
    return state.log_stamp;
}

void master_reader_start(MasterReaderState& state, const MasterReaderContext& ctx) {
    state.last_send_us = ctx.clock.monotonic_us();
    state.last_voice_us = state.last_send_us;
}

bool master_reader_timeout(MasterReaderState& state, const MasterReaderContext& ctx) {
    if (state.transmitting != 1 || !voice_timed_out(ctx.clock.monotonic_us(), state.last_voice_us)) return false;
    std::printf("%s SENDE TIMEOUT %d\n", master_log_stamp(state), state.v2m_seq_num);
    end_call(state);
    state.rx[kConvertedSlot] = 0;
    return true;
}

void master_reader_handle(MasterReaderState& state, const MasterReaderContext& ctx, const sockaddr_in& sender,
                          int n) {
    // Only the n bytes of this datagram are looked at: whatever an older,
    // longer datagram left in v2m_Buffer beyond them is never read.
    if (n <= 0 || n > static_cast<int>(state.v2m_Buffer.size())) return;
    if (sender.sin_addr.s_addr != ctx.master_ip) return;
    if (state.v2m_Buffer[0] == MASTER_LOGIN && n > static_cast<int>(FRAME_SLOT)) state.v2m_Buffer[FRAME_SLOT] = 0;
    if (n == 1) {
        if (ctx.link != nullptr) master_answer(*ctx.link);
        return;
    }
    if (n != static_cast<int>(VOICE_FRAME_LEN) && n != kMasterFrameWithExtra) return;
    master_frame(state, ctx);
}

bool master_reader_turn(MasterReaderState& state, const MasterReaderContext& ctx) {
    // A timeout ends the call before the wait; the next turn's check would be
    // a no-op, so the wait follows at once.
    master_reader_timeout(state, ctx);
    if (ctx.audio_sock < 0) return false;
    sockaddr_in sender{};
    socklen_t len = sizeof sender;
    const ssize_t n = recvfrom(ctx.audio_sock, state.v2m_Buffer.data(), state.v2m_Buffer.size(), 0,
                               reinterpret_cast<sockaddr*>(&sender), &len);
    if (n < 0) return false;
    master_reader_handle(state, ctx, sender, static_cast<int>(n));
    return true;
}

void master_reader_send(MasterReaderState& state, const MasterReaderContext& ctx, uint8_t* packet,
                        std::size_t body_len, bool header) {
    sign_packet(packet, static_cast<unsigned>(body_len), ctx.key);
    const Pacing p = pace(ctx.clock, state.last_send_us);
    if (p.slept && header)
        std::printf("%s add delay: %ldus to pacnum: %d\n", master_log_stamp(state), static_cast<long>(p.interval_us),
                    static_cast<int>(state.v2m_pac_num));
    sockaddr_in to{};
    if (ctx.from != nullptr && ctx.from->load(to))
        send_datagram(ctx.motorola_sock, to, packet, body_len + TRAILER_LEN);
    state.last_send_us = ctx.clock.monotonic_us();
}

void* send_voice_to_motorola(void*) {
    std::printf("%s", ansi("\033[0;33m"));
    std::printf("Start Voice to Motorola Pthread\n\n");
    std::printf("%s", ansi("\033[0;33m"));
    std::printf("%s", ansi("\033[0m\033[0m"));
    MasterReaderContext ctx;
    ctx.audio_sock = sockets.Local_Repeater_audio_srv_sock;
    ctx.master_ip = peers.master_audio.sin_addr.s_addr;
    ctx.link = &link_state;
    ctx.motorola_sock = sockets.Corvane_sock;
    ctx.from = &fromUser2;
    std::memcpy(ctx.bridge_id.data(), config.MyBridgeID, ctx.bridge_id.size());
    ctx.key = config.Key;
    static MasterReaderState state;  // lives for the process, off the thread's stack
    master_reader_start(state, ctx);
    for (;;) {
        // A socket that could not be opened, or a failing read, must not burn a core.
        if (!master_reader_turn(state, ctx)) ctx.clock.sleep_us(1000000);
    }
}

}  // namespace corvane
