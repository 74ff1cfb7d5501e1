// SPDX-License-Identifier: GPL-2.0-or-later
#include "bridge/motorola_to_master.hpp"

#include <array>
#include <cstdio>

#include "bridge/master_burst_encode.hpp"
#include "bridge/slot_tag.hpp"
#include "core/byte_order.hpp"
#include "core/log_time.hpp"
#include "core/sockets.hpp"
#include "dmr/embedded_lc.hpp"
#include "motorola/opcodes.hpp"
#include "motorola/voice_packet.hpp"

namespace corvane {

namespace {

constexpr int kBurstA = 1;
constexpr int kBurstB = 2;
constexpr int kBurstE = 5;
constexpr int kBurstF = 6;
constexpr std::size_t kFragmentBits = 32;

// The fields of an accepted packet that the frames are built from.
struct VoiceFields {
    const uint8_t* p;
    uint16_t number() const { return static_cast<uint16_t>(get_be<2>(p + MOT_PACKET_NUMBER)); }
    uint32_t source() const { return get_be<3>(p + MOT_SOURCE_ID); }
    uint32_t destination() const { return get_be<3>(p + MOT_DESTINATION_ID); }
    int32_t peer() const { return static_cast<int32_t>(get_be<4>(p + MOT_PEER_ID)); }
    bool is_private() const { return p[MOT_OPCODE] == OP_PRIVATE_VOICE; }
};

void print_call_start(std::time_t now, const VoiceFields& f, int slot) {
    LogTime stamp;  // this thread's own: asctime's static buffer is not shared
    log_time(stamp, now);
    std::printf("%s Zovu RX+ slot:%d destination_id:%i source_id:%i rptr_id:%i\n", stamp, slot,
                static_cast<int>(f.destination()), static_cast<int>(f.source()), f.peer());
}

void print_call_end(std::time_t now, const VoiceFields& f, int slot) {
    LogTime stamp;
    log_time(stamp, now);
    std::printf("%s Zovu RX- ID:%i%s\n", stamp, static_cast<int>(f.source()), slot_tag(slot));
}

// The slot nibble and byte 17 of a frame of timeslot 1; the templates hold 22 22.
constexpr uint8_t kSlot1Bytes = 0x11;

void name_slot(VoiceFrame& frame, int slot) {
    if (slot != 1) return;
    frame[FRAME_SLOT] = kSlot1Bytes;
    frame[FRAME_SLOT + 1] = kSlot1Bytes;
}

// True when p repeats the last packet number kept; otherwise p is kept. Before
// the first packet has been taken there is nothing to repeat, so a first call
// numbered from 0 keeps its first packet.
bool repeated(MotorolaToMaster& st, uint16_t p) {
    if (st.has_last_packet_number && p == st.last_packet_number) return true;
    st.last_packet_number = p;
    st.has_last_packet_number = true;
    return false;
}

const CallLc& call_lc(MotorolaToMaster& st, const VoiceFields& f) {
    return motorola_call_lc(st.call, f.p[MOT_OPCODE], f.destination(), f.source());
}

// Template copy with call type, destination and packet number: what a dropped
// header or terminator leaves in sendhyt.
void begin_frame(MotorolaToMaster& st, const VoiceFrame& templ, const VoiceFields& f) {
    st.sendhyt = templ;
    if (f.is_private()) set_frame_call_type(st.sendhyt, CALL_TYPE_PRIVATE);
    set_frame_destination_id(st.sendhyt, f.destination());
    set_frame_packet_number(st.sendhyt, f.number());
}

VoiceStep header(MotorolaToMaster& st, const VoiceFields& f, std::time_t now, int slot, uint8_t colour_code) {
    const uint8_t phase = f.p[MOT_PHASE];
    if (phase != MOT_PHASE_FIRST_HEADER && phase != MOT_PHASE_REPEAT) {
        st.burst_index = kBurstA;  // the buffer is sent again as it is
        return VoiceStep::send;
    }
    begin_frame(st, phase == MOT_PHASE_FIRST_HEADER ? sync_hyt : start_hyt, f);
    if (repeated(st, f.number())) return VoiceStep::dropped;
    set_frame_source_id(st.sendhyt, f.source());
    const FullLc& lc = call_lc(st, f).lc;
    if (phase == MOT_PHASE_FIRST_HEADER) {
        set_frame_sync_lc(st.sendhyt, lc);
        print_call_start(now, f, slot);
    } else {
        set_frame_lc_burst(st.sendhyt, lc, DATA_TYPE_VOICE_LC_HEADER, colour_code);
    }
    st.burst_index = kBurstA;
    return VoiceStep::send;
}

VoiceStep burst(MotorolaToMaster& st, const VoiceFields& f, uint8_t colour_code) {
    if ((f.p[MOT_BURST_FLAGS] & MOT_SUPERFRAME_START) != 0) st.burst_index = kBurstA;
    if (repeated(st, f.number())) return VoiceStep::dropped;
    const auto index = static_cast<std::size_t>(st.burst_index - 1);
    st.sendhyt = *voice_burst_templates[index];
    // The templates hold colour code 1; another site's goes into B..F's EMB.
    const uint16_t emb = emb_codeword(colour_code, 0, TEMPLATE_EMB_LCSS[index]);
    const bool own_emb = colour_code != TEMPLATE_COLOUR_CODE && st.burst_index >= kBurstB;
    if (f.is_private()) set_frame_call_type(st.sendhyt, CALL_TYPE_PRIVATE);

    // Bursts B..E carry fragments 0..3 of the call's embedded link control.
    const uint8_t* fragment = nullptr;
    if (st.burst_index >= kBurstB && st.burst_index <= kBurstE)
        fragment = call_lc(st, f).embedded.data() + kFragmentBits * static_cast<std::size_t>(st.burst_index - kBurstB);
    const std::span<const uint8_t, M2M_VOCODER_BYTES> vocoder(f.p + MOT_VOCODER, M2M_VOCODER_BYTES);
    encode_master_burst(st.sendhyt, vocoder, fragment, own_emb ? &emb : nullptr);

    set_frame_packet_number(st.sendhyt, f.number());
    set_frame_source_id(st.sendhyt, f.source());
    set_frame_destination_id(st.sendhyt, f.destination());
    st.burst_index = st.burst_index == kBurstF ? kBurstA : st.burst_index + 1;
    return VoiceStep::send;
}

VoiceStep terminator(MotorolaToMaster& st, const VoiceFields& f, std::time_t now, int slot, uint8_t colour_code) {
    begin_frame(st, ende_hyt, f);
    if (repeated(st, f.number())) return VoiceStep::dropped;
    set_frame_source_id(st.sendhyt, f.source());
    set_frame_lc_burst(st.sendhyt, call_lc(st, f).lc, DATA_TYPE_TERMINATOR_LC, colour_code);
    print_call_end(now, f, slot);
    return VoiceStep::send;
}

// The packet numbers a frame skipped after the last one taken; a jump this
// far is a new numbering, not a loss.
constexpr uint16_t kLargestGap = 1000;

uint32_t skipped(bool had_last, uint16_t last, uint16_t number) {
    if (!had_last) return 0;
    const uint16_t gap = static_cast<uint16_t>(number - last - 1);
    return gap < kLargestGap ? gap : 0;
}

// What one packet did, for the status board: a call starts at its first
// header (where the "Zovu RX+" line is printed) and ends at its terminator.
void publish(StatusBoard& board, MotorolaToMaster& st, std::span<const uint8_t> packet, VoiceStep step, int slot,
             bool had_last, uint16_t last) {
    constexpr CallDirection kDir = CallDirection::repeater_to_network;
    if (step == VoiceStep::ignored) {
        board.drop(kDir, FrameDrop::bad_length);
        return;
    }
    if (step == VoiceStep::dropped) {
        board.drop(kDir, FrameDrop::old_number);
        return;
    }
    const VoiceFields f{packet.data()};
    const uint8_t kind = packet[MOT_PACKET_KIND] & 0x3F;
    if (kind == MOT_KIND_HEADER && f.p[MOT_PHASE] == MOT_PHASE_FIRST_HEADER) {
        st.tally = {};
        board.call_start(kDir, slot, {f.source(), f.destination(), f.is_private()});
    } else if (kind == MOT_KIND_BURST || kind == MOT_KIND_TERMINATOR) {
        st.tally.lost += skipped(had_last, last, f.number());
    }
    ++st.tally.frames;
    board.call_tally(kDir, slot, st.tally);
    if (kind == MOT_KIND_TERMINATOR) board.call_end(kDir, slot, CallEnd::terminator);
}

}  // namespace

const CallLc& motorola_call_lc(CallLc& call, uint8_t opcode, uint32_t destination_id, uint32_t source_id) {
    const FullLc lc = make_voice_lc(voice_flco(opcode == OP_PRIVATE_VOICE), destination_id, source_id);
    if (call.coded && lc == call.lc) return call;
    call.lc = lc;
    encode_MultiBlockEmbeddedLC(lc.data(), lc.data() + LC_DESTINATION, lc.data() + LC_SOURCE, call.embedded.data());
    call.coded = true;
    return call;
}

int voice_packet_slot(std::span<const uint8_t> packet) {
    // Bytes past the datagram are an older packet's: never read them.
    if (packet.size() < M2M_MIN_SLOT) return 0;
    return mot_timeslot(packet[MOT_SLOT]);
}

VoiceStep motorola_to_master(MotorolaToMaster& st, std::span<const uint8_t> packet, std::time_t now, int slot,
                             uint8_t colour_code) {
    if (voice_packet_slot(packet) != slot) return VoiceStep::ignored;
    if (packet.size() < M2M_MIN_KIND) return VoiceStep::ignored;
    const VoiceFields f{packet.data()};
    VoiceStep step = VoiceStep::send;  // another kind: the buffer goes out again unchanged
    switch (packet[MOT_PACKET_KIND] & 0x3F) {
    case MOT_KIND_HEADER:
        step = header(st, f, now, slot, colour_code);
        break;
    case MOT_KIND_BURST:
        if (packet.size() < M2M_MIN_BURST) return VoiceStep::ignored;
        step = burst(st, f, colour_code);
        break;
    case MOT_KIND_TERMINATOR:
        step = terminator(st, f, now, slot, colour_code);
        break;
    default:
        break;
    }
    name_slot(st.sendhyt, slot);
    return step;
}

bool motorola_voice_hook(MotorolaToMasterSlots& slots, std::span<const uint8_t> packet, const ReaderContext& ctx) {
    const int slot = voice_packet_slot(packet);
    if (!bridges_slot(bridged_timeslots(slots.timeslots), slot)) {
        if (slot == 0 && ctx.board != nullptr) ctx.board->drop(CallDirection::repeater_to_network, FrameDrop::bad_length);
        return false;
    }
    MotorolaToMaster& st = slots.per_slot[static_cast<std::size_t>(slot - 1)];
    const uint8_t colour_code = slots.colour_code != nullptr ? *slots.colour_code : DEFAULT_COLOUR_CODE;
    const bool had_last = st.has_last_packet_number;
    const uint16_t last = st.last_packet_number;
    const VoiceStep step = motorola_to_master(st, packet, std::time(nullptr), slot, colour_code);
    if (step == VoiceStep::send) send_to_master(ctx, st.sendhyt.data(), VOICE_FRAME_LEN);
    if (ctx.board != nullptr) publish(*ctx.board, st, packet, step, slot, had_last, last);
    return step == VoiceStep::dropped;
}

}  // namespace corvane
