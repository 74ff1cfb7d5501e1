// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A master burst frame A..F turned into a Motorola voice burst: the vocoder
// frames decoded (bad ones replaced), the EMB checked and the embedded link
// control collected and passed on.
#include <cstddef>
#include <cstdint>
#include <span>

#include "bridge/master_reader.hpp"

namespace corvane {

inline constexpr unsigned V2M_EMBEDDED_FIRST_BIT = MOT_EMBEDDED * 8;  // 416
inline constexpr double V2M_BER_BITS = 141.0;  // Golay-protected bits per burst: 3 x (24 + 23)

// Opcode, peer ID, call sequence number, source ID, call-control bytes and
// packet number: what every voice packet of a call gets from its frame.
template <std::size_t N>
void write_voice_common(std::array<uint8_t, N>& p, const MasterReaderState& s, const MasterReaderContext& ctx,
                        const MasterFrameFields& f) {
    p[MOT_OPCODE] = f.opcode;
    for (std::size_t i = 0; i < 4; ++i) p[MOT_PEER_ID + i] = ctx.bridge_id[i];
    p[MOT_CALL_SEQUENCE] = static_cast<uint8_t>(s.v2m_seq_num);
    set_mot_source_id(p, f.source_id);
    set_mot_call_control(p, std::span<const uint8_t, 4>(s.flctrl));
    set_mot_packet_number(p, f.packet_number);
}

// Packet number rule of bursts: 0 always passes; otherwise an old number is
// dropped (false) and a skip is logged.
bool accept_burst_number(MasterReaderState& s, uint16_t packet_number);

// Builds the burst packet for burst index k (1..6 for A..F, as burst_index_of)
// from the frame in v2m_Buffer into Voice_zovu, timestamp included. Returns
// its body length, or 0 when the frame is dropped for its packet number.
std::size_t build_voice_burst(MasterReaderState& s, const MasterReaderContext& ctx, int k,
                              const MasterFrameFields& f);

}  // namespace corvane
