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
#include "dmr/rs129.hpp"
#include "motorola/opcodes.hpp"
#include "motorola/voice_packet.hpp"

namespace corvane {

static_assert(TALKER_ALIAS_TEXT_SIZE <= CALL_ALIAS_SIZE, "the board holds every alias text whole");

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

void print_call_start(std::time_t now, const CallIdentity& id, const VoiceFields& f, int slot) {
    LogTime stamp;  // this thread's own: asctime's static buffer is not shared
    log_time(stamp, now);
    std::printf("%s Zovu RX+ slot:%d destination_id:%i source_id:%i rptr_id:%i\n", stamp, slot,
                static_cast<int>(id.destination), static_cast<int>(id.source), f.peer());
}

void print_call_end(std::time_t now, const CallIdentity& id, int slot) {
    LogTime stamp;
    log_time(stamp, now);
    std::printf("%s Zovu RX- ID:%i%s\n", stamp, static_cast<int>(id.source), slot_tag(slot));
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

// A voice call's LC names who the call is; other FLCOs (a talker alias among
// them) do not.
bool names_voice_call(std::span<const uint8_t, 9> lc) {
    return lc_flco(lc) == FLCO_GROUP_VOICE || lc_flco(lc) == FLCO_UNIT_TO_UNIT_VOICE;
}

CallIdentity identity_of_lc(std::span<const uint8_t, 9> lc) {
    return {true, lc_flco(lc) == FLCO_UNIT_TO_UNIT_VOICE, lc_destination_id(lc), lc_source_id(lc)};
}

// A header names its call by the LC of its ID block where the parity checks,
// else by bytes 6..11 and the opcode; `checked` tells which.
CallIdentity header_identity(const VoiceFields& f, std::size_t size, bool& checked) {
    checked = false;
    if (size >= MOT_ID_BLOCK + 12) {
        const std::span<const uint8_t, 12> block(f.p + MOT_ID_BLOCK, 12);
        const std::span<const uint8_t, 9> lc(f.p + MOT_ID_BLOCK, 9);
        if (rs129_check(block, RS129_MASK_VOICE_LC_HEADER) == 1 && names_voice_call(lc)) {
            checked = true;
            return identity_of_lc(lc);
        }
    }
    return {true, f.is_private(), f.destination(), f.source()};
}

// Who the frames name: the call's identity, or before any is known (a call
// joined late, not yet at a burst E naming it) the packet's own fields.
CallIdentity frame_ids(const MotorolaToMaster& st, const VoiceFields& f) {
    if (st.identity.locked) return st.identity;
    return {false, f.is_private(), f.destination(), f.source()};
}

uint8_t call_opcode(const CallIdentity& id) { return id.is_private ? OP_PRIVATE_VOICE : OP_GROUP_VOICE; }

const CallLc& call_lc(MotorolaToMaster& st, const CallIdentity& id) {
    return motorola_call_lc(st.call, call_opcode(id), id.destination, id.source);
}

// A new call: its identity, and nothing of the last call's alias.
void begin_call(MotorolaToMaster& st, const CallIdentity& id) {
    st.identity = id;
    st.identity.locked = true;
    st.call_began = true;
    st.alias = {};
}

// Template copy with call type, destination and packet number: what a dropped
// header or terminator leaves in sendhyt.
void begin_frame(MotorolaToMaster& st, const VoiceFrame& templ, const CallIdentity& id, const VoiceFields& f) {
    st.sendhyt = templ;
    if (id.is_private) set_frame_call_type(st.sendhyt, CALL_TYPE_PRIVATE);
    set_frame_destination_id(st.sendhyt, id.destination);
    set_frame_packet_number(st.sendhyt, f.number());
}

VoiceStep header(MotorolaToMaster& st, const VoiceFields& f, std::size_t size, std::time_t now, int slot,
                 uint8_t colour_code) {
    const uint8_t phase = f.p[MOT_PHASE];
    if (phase != MOT_PHASE_FIRST_HEADER && phase != MOT_PHASE_REPEAT) {
        st.burst_index = kBurstA;  // the buffer is sent again as it is
        return VoiceStep::send;
    }
    // A header with other IDs starts another call where they are sure: its ID
    // block checks, or it is a call's first header. Else the call goes on.
    bool checked = false;
    const CallIdentity named = header_identity(f, size, checked);
    const bool new_call = !st.identity.locked || (!(named == st.identity) && (checked || phase == MOT_PHASE_FIRST_HEADER));
    const CallIdentity id = new_call ? named : st.identity;
    begin_frame(st, phase == MOT_PHASE_FIRST_HEADER ? sync_hyt : start_hyt, id, f);
    if (repeated(st, f.number())) return VoiceStep::dropped;
    if (new_call) begin_call(st, id);
    set_frame_source_id(st.sendhyt, id.source);
    const FullLc& lc = call_lc(st, id).lc;
    if (phase == MOT_PHASE_FIRST_HEADER) {
        set_frame_sync_lc(st.sendhyt, lc);
        print_call_start(now, id, f, slot);
    } else {
        set_frame_lc_burst(st.sendhyt, lc, DATA_TYPE_VOICE_LC_HEADER, colour_code);
    }
    st.burst_index = kBurstA;
    st.alias.has_current = false;
    return VoiceStep::send;
}

std::span<const uint8_t, 9> burst_e_lc(const VoiceFields& f) { return std::span<const uint8_t, 9>(f.p + MOT_E_LC, 9); }

// A talker alias LC the repeater reports in burst E (decoded from the air)
// goes to the alias and, coded, into the next superframe's embedded LC.
void relay_alias(AliasRelay& relay, std::span<const uint8_t, 9> lc) {
    if (!is_talker_alias_lc(lc)) return;
    if (relay.alias.add(lc)) relay.changed = true;
    relay.next = embedded_lc_block(lc);
    relay.has_next = true;
}

// The embedded LC block of this superframe's bursts B..E: a talker alias
// reported in the last superframe's burst E, else the call's own.
const uint8_t* superframe_block(MotorolaToMaster& st, const CallIdentity& id) {
    if (st.alias.has_current) return st.alias.current.data();
    return call_lc(st, id).embedded.data();
}

VoiceStep burst(MotorolaToMaster& st, const VoiceFields& f, std::size_t size, uint8_t colour_code) {
    if ((f.p[MOT_BURST_FLAGS] & MOT_SUPERFRAME_START) != 0) st.burst_index = kBurstA;
    if (repeated(st, f.number())) return VoiceStep::dropped;
    // Burst E's LC (bytes 56..64): a voice call's names a call joined late.
    const bool burst_e = st.burst_index == kBurstE && size >= M2M_MIN_BURST_E_LC;
    if (burst_e && !st.identity.locked && names_voice_call(burst_e_lc(f))) begin_call(st, identity_of_lc(burst_e_lc(f)));
    if (st.burst_index == kBurstA) {
        st.alias.has_current = st.alias.has_next;
        if (st.alias.has_next) st.alias.current = st.alias.next;
        st.alias.has_next = false;
    }
    const CallIdentity id = frame_ids(st, f);
    const auto index = static_cast<std::size_t>(st.burst_index - 1);
    st.sendhyt = *voice_burst_templates[index];
    // The templates hold colour code 1; another site's goes into B..F's EMB.
    const uint16_t emb = emb_codeword(colour_code, 0, TEMPLATE_EMB_LCSS[index]);
    const bool own_emb = colour_code != TEMPLATE_COLOUR_CODE && st.burst_index >= kBurstB;
    if (id.is_private) set_frame_call_type(st.sendhyt, CALL_TYPE_PRIVATE);

    // Bursts B..E carry fragments 0..3 of the superframe's embedded link control.
    const uint8_t* fragment = nullptr;
    if (st.burst_index >= kBurstB && st.burst_index <= kBurstE)
        fragment = superframe_block(st, id) + kFragmentBits * static_cast<std::size_t>(st.burst_index - kBurstB);
    const std::span<const uint8_t, M2M_VOCODER_BYTES> vocoder(f.p + MOT_VOCODER, M2M_VOCODER_BYTES);
    encode_master_burst(st.sendhyt, vocoder, fragment, own_emb ? &emb : nullptr);
    if (burst_e) relay_alias(st.alias, burst_e_lc(f));  // after E took this superframe's own fragment

    set_frame_packet_number(st.sendhyt, f.number());
    set_frame_source_id(st.sendhyt, id.source);
    set_frame_destination_id(st.sendhyt, id.destination);
    st.burst_index = st.burst_index == kBurstF ? kBurstA : st.burst_index + 1;
    return VoiceStep::send;
}

VoiceStep terminator(MotorolaToMaster& st, const VoiceFields& f, std::time_t now, int slot, uint8_t colour_code) {
    const CallIdentity id = frame_ids(st, f);
    begin_frame(st, ende_hyt, id, f);
    if (repeated(st, f.number())) return VoiceStep::dropped;
    set_frame_source_id(st.sendhyt, id.source);
    set_frame_lc_burst(st.sendhyt, call_lc(st, id).lc, DATA_TYPE_TERMINATOR_LC, colour_code);
    print_call_end(now, id, slot);
    st.identity.locked = false;  // the next header is another call, whatever its IDs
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
    if (st.call_began) {
        st.tally = {};
        board.call_start(kDir, slot, {st.identity.source, st.identity.destination, st.identity.is_private});
    } else if (kind == MOT_KIND_BURST || kind == MOT_KIND_TERMINATOR) {
        st.tally.lost += skipped(had_last, last, f.number());
    }
    ++st.tally.frames;
    board.call_tally(kDir, slot, st.tally);
    if (st.alias.changed) {
        st.alias.changed = false;
        std::array<char, TALKER_ALIAS_TEXT_SIZE> text{};
        st.alias.alias.text(text);
        board.call_alias(kDir, slot, text.data());
    }
    if (kind == MOT_KIND_TERMINATOR) board.call_end(kDir, slot, CallEnd::terminator);
}

}  // namespace

const CallLc& motorola_call_lc(CallLc& call, uint8_t opcode, uint32_t destination_id, uint32_t source_id) {
    const FullLc lc = make_voice_lc(voice_flco(opcode == OP_PRIVATE_VOICE), destination_id, source_id);
    if (call.coded && lc == call.lc) return call;
    call.lc = lc;
    call.embedded = embedded_lc_block(lc);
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
    if ((packet[MOT_PACKET_KIND] & 0x3F) == MOT_KIND_BURST && packet.size() < M2M_MIN_BURST) return VoiceStep::ignored;
    // A call silent this long ended without its terminator.
    if (st.identity.locked && now - st.last_packet_s > M2M_CALL_TIMEOUT_S) st.identity.locked = false;
    st.last_packet_s = now;
    st.call_began = false;
    VoiceStep step = VoiceStep::send;  // another kind: the buffer goes out again unchanged
    switch (packet[MOT_PACKET_KIND] & 0x3F) {
    case MOT_KIND_HEADER:
        step = header(st, f, packet.size(), now, slot, colour_code);
        break;
    case MOT_KIND_BURST:
        step = burst(st, f, packet.size(), colour_code);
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
