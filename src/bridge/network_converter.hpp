// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A master frame turned into a Motorola voice packet, with what one timeslot's
// stream carries from one packet to the next: the call sequence number, the
// call-control bytes, the timestamp, the packet-number rule, the EMB and
// embedded LC, the header and terminator completed in place. Burst frames
// A..F have their vocoder frames decoded (bad ones replaced), their EMB
// checked and their embedded link control collected and passed on. Stand-ins
// (for a burst that is not there), an opening header and a closing terminator
// are built from the call's own fields.
#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>

#include "bridge/network_call.hpp"
#include "core/status_board.hpp"
#include "dmr/embedded_lc.hpp"
#include "dmr/talker_alias.hpp"
#include "master/voice_frame.hpp"

namespace corvane {

inline constexpr unsigned V2M_EMBEDDED_FIRST_BIT = MOT_EMBEDDED * 8;  // 416
inline constexpr double V2M_BER_BITS = 141.0;  // Golay-protected bits per burst: 3 x (24 + 23)

struct OutPacket {
    std::array<uint8_t, VOICE_ZOVU_LEN> bytes{};
    uint16_t body_len = 0;  // signed over these; the trailer follows
};

// One timeslot's stream toward the repeater.
struct NetworkConverter {
    uint8_t slot = 2;  // 1 or 2
    uint8_t seq_num = 0;  // the call sequence number of the latest call
    std::array<uint8_t, 4> flctrl{};
    // This slot's own generator: the process-wide one is not ours to reseed.
    std::minstd_rand flctrl_random;
    // Each slot is a stream of its own at the repeater: its timestamps grow by
    // 480 per packet of that slot.
    uint32_t mot_time = MOT_TIME_START;
    uint16_t last_number = 0;  // the packet number of the last frame taken
    // No frame taken yet since the start: nothing is old, so a call that
    // begins without a header and numbered just below 0 is not lost.
    bool number_taken = false;
    std::array<uint8_t, 32> embedded{};  // of the last burst whose EMB was valid
    std::array<uint8_t, 4> emb_colour_code{0, 0, 0, 1};  // of the last valid EMB
    EmbeddedLcCollector lc_collector;
    bool lc_logged = false;  // the call's embedded LC is in the log
    TalkerAlias alias;           // of the call, from its superframes' embedded LC
    bool alias_changed = false;  // the board has not seen the text yet
    // Header and terminator are completed in place and carry their fields
    // from one packet to the next.
    std::array<uint8_t, VOICE_HEADER_LEN> header = Voice_zovu66;
    std::array<uint8_t, VOICE_TERMINATOR_LEN> terminator = Voice_zovu64;
    // What a stand-in is made from: the call's fields and the burst of the
    // packet before it (0 after a header).
    MasterFrameFields last_fields{};
    int last_burst = 0;
};

// What converting one frame works with besides the stream.
struct ConvertInput {
    const VoiceFrame& frame;
    const MasterFrameFields& fields;
    const std::array<uint8_t, 4>& bridge_id;  // MyBridgeID
    FrameStamp& stamp;                        // for the log lines
    CallTally& tally;                         // of the call on this slot
};

// Opcode, peer ID, call sequence number, source ID, call-control bytes, packet
// number and the slot's timeslot bit: what every voice packet of a call gets
// from its frame. `slot_byte` is the template's (timeslot-2) slot byte.
template <std::size_t N>
void write_voice_common(std::array<uint8_t, N>& p, const NetworkConverter& s, const std::array<uint8_t, 4>& bridge_id,
                        const MasterFrameFields& f, uint8_t slot_byte) {
    p[MOT_OPCODE] = f.opcode;
    for (std::size_t i = 0; i < 4; ++i) p[MOT_PEER_ID + i] = bridge_id[i];
    p[MOT_CALL_SEQUENCE] = s.seq_num;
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
constexpr bool is_old_frame(const NetworkConverter& s, uint16_t packet_number) {
    return s.number_taken && is_old_packet_number(s.last_number, packet_number);
}
constexpr void take_packet_number(NetworkConverter& s, uint16_t packet_number) {
    s.last_number = packet_number;
    s.number_taken = true;
}

// Packet number rule of bursts: an old number is dropped (false); any other is
// taken, and one that is neither the next nor 0 is logged ("Ferr") and counted lost.
bool accept_burst_number(NetworkConverter& s, uint16_t packet_number, CallTally& tally);

// A new call: the next call sequence number, fresh call-control bytes drawn
// from a generator seeded with `wall` (seconds).
void open_call(NetworkConverter& s, std::time_t wall);

// The voice header of a header frame into out; `first` marks a call's first
// (phase DD), else a repeat (5D). Returns the body length.
std::size_t convert_header(NetworkConverter& s, const ConvertInput& in, bool first, OutPacket& out);

// The voice terminator of a terminator frame into out; 0 when its packet
// number is old (nothing to send).
std::size_t convert_terminator(NetworkConverter& s, const ConvertInput& in, OutPacket& out);

// The burst packet for burst index k (1..6 for A..F, as burst_index_of) into
// out, timestamp included, unsigned. Returns its body length, or 0 when the
// frame is dropped for its packet number.
std::size_t convert_burst(NetworkConverter& s, const ConvertInput& in, int k, OutPacket& out);

// The voice terminator of a call whose frames stopped, from the call's own
// fields and LC, numbered `number`, the next timestamp: the repeater's
// transmitter drops at once instead of at its own timers. Returns the body length.
std::size_t closing_terminator(NetworkConverter& s, const std::array<uint8_t, 4>& bridge_id, uint16_t number,
                               OutPacket& out);

// A repeat of the call's last header in a place after it whose frame has not
// come (what a peer repeater sends between header and bursts), numbered `number`.
std::size_t stand_in_header(NetworkConverter& s, const std::array<uint8_t, 4>& bridge_id, uint16_t number,
                            CallTally& tally, OutPacket& out);

// A stand-in for the missing burst that follows the last one, numbered
// `number`: the call's fields, its embedded LC fragment and EMB for that place
// (B..E), three silent vocoder frames marked bad, the next timestamp. The
// slot's last taken packet number stays that of the last real frame, so the
// real one after a gap still prints its "Ferr" line. Returns the body length.
std::size_t stand_in_burst(NetworkConverter& s, const std::array<uint8_t, 4>& bridge_id, uint16_t number,
                           CallTally& tally, OutPacket& out);

}  // namespace corvane
