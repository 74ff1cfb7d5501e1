// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A master burst frame A..F turned into a Motorola voice burst: the vocoder
// frames decoded (bad ones replaced), the EMB checked and the embedded link
// control collected and passed on, all with the state of the frame's slot.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "bridge/network_call.hpp"
#include "master/voice_frame.hpp"

namespace corvane {

inline constexpr unsigned V2M_EMBEDDED_FIRST_BIT = MOT_EMBEDDED * 8;  // 416
inline constexpr double V2M_BER_BITS = 141.0;  // Golay-protected bits per burst: 3 x (24 + 23)

// Opcode, peer ID, call sequence number, source ID, call-control bytes, packet
// number and the slot's timeslot bit: what every voice packet of a call gets
// from its frame. `slot_byte` is the template's (timeslot-2) slot byte.
template <std::size_t N>
void write_voice_common(std::array<uint8_t, N>& p, const MasterSlotState& s, const std::array<uint8_t, 4>& bridge_id,
                        const MasterFrameFields& f, uint8_t slot_byte) {
    p[MOT_OPCODE] = f.opcode;
    for (std::size_t i = 0; i < 4; ++i) p[MOT_PEER_ID + i] = bridge_id[i];
    p[MOT_CALL_SEQUENCE] = static_cast<uint8_t>(s.v2m_seq_num);
    set_mot_source_id(p, f.source_id);
    set_mot_call_control(p, std::span<const uint8_t, 4>(s.flctrl));
    set_mot_packet_number(p, f.packet_number);
    p[MOT_SLOT] = mot_slot_byte(s.slot, slot_byte);
}

// A frame is old when its number equals the last accepted one or lies at most
// V2M_LATE_WINDOW behind it, modulo 65536: repeats and slightly late frames go,
// while a counter that wraps (in 16 bits, or in byte 4 alone) or starts again
// lower carries the call on, also when the frame numbered 0 is lost.
inline constexpr uint16_t V2M_LATE_WINDOW = 16;
constexpr bool is_old_packet_number(uint32_t last, uint16_t packet_number) {
    return static_cast<uint16_t>(last - packet_number) <= V2M_LATE_WINDOW;
}

// The frame's number against the last one this slot took, and taking it.
constexpr bool is_old_frame(const MasterSlotState& s, uint16_t packet_number) {
    return s.pac_num_taken && is_old_packet_number(s.old_v2m_pac_num, packet_number);
}
constexpr void take_packet_number(MasterSlotState& s, uint16_t packet_number) {
    s.old_v2m_pac_num = packet_number;
    s.pac_num_taken = true;
}

// Packet number rule of bursts: an old number is dropped (false); any other is
// taken, and one that is neither the next nor 0 is logged ("Ferr").
bool accept_burst_number(MasterSlotState& s, uint16_t packet_number);

// The frame and what the burst is built with.
struct BurstInput {
    const VoiceFrame& frame;
    const MasterFrameFields& fields;
    const std::array<uint8_t, 4>& bridge_id;  // MyBridgeID
    FrameStamp& stamp;                        // for the EMB lines
};

// Builds the burst packet for burst index k (1..6 for A..F, as burst_index_of)
// into out, timestamp included, unsigned. Returns its body length, or 0 when
// the frame is dropped for its packet number.
std::size_t build_voice_burst(MasterSlotState& s, const BurstInput& in, int k, std::array<uint8_t, VOICE_ZOVU_LEN>& out);

// A stand-in for the missing frame of burst index k (1..6) numbered `number`:
// the call's fields, its embedded LC fragment and EMB for that place (B..E),
// three silent vocoder frames marked bad, the next timestamp. The slot's last
// taken packet number stays that of the last real frame, so the real one after
// a gap still prints its "Ferr" line. Returns the body length.
std::size_t build_stand_in(MasterSlotState& s, const std::array<uint8_t, 4>& bridge_id, int k, uint16_t number,
                           std::array<uint8_t, VOICE_ZOVU_LEN>& out);

}  // namespace corvane
