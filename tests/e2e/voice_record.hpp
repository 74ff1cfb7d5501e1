// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Voice read back from the simulators' datagram lines: Motorola voice packets
// (as the repeater heard or sent them) and 72-byte master frames (as the master
// heard or sent them), field by field from the bytes themselves.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "motorola/voice_packet.hpp"
#include "sim_record.hpp"

namespace corvane::e2e {

struct MotVoicePacket {
    const Datagram* d = nullptr;
    uint8_t opcode = 0, seq = 0, slot = 0, phase = 0, kind = 0;
    uint32_t src = 0, dst = 0;
    std::array<uint8_t, 4> ctrl{};
    uint16_t packet = 0;
    uint32_t timestamp = 0;
    std::array<uint64_t, 3> vocoder{};  // bursts: the 49 bits of each slot, bit 0 as bit 48
    std::array<uint8_t, 3> bad{};       // bad-frame bits
    // Headers and terminators: bytes 38..49, the LC and its RS(12,9) parity, and
    // whether that parity checks with the mask of the packet's kind.
    std::array<uint8_t, 12> id_block{};
    bool id_block_ok = false;
};

struct MasterVoiceFrame {
    const Datagram* d = nullptr;
    uint8_t frame_type = 0, burst_type = 0, call_type = 0, slot = 0;
    char kind = '?';  // 'S', 'H', 'T', 'A'..'F'
    uint16_t packet = 0;
    uint32_t src = 0, dst = 0;
    std::array<std::array<uint8_t, 72>, 3> fec{};  // bursts: the three FEC frames
    std::array<uint8_t, 48> middle{};            // bursts: sync or EMB + embedded bits
    // Sync, header and terminator frames: the call's LC as the frame carries it
    // (sync: even payload bytes 26..42; header, terminator: the full-LC burst).
    std::array<uint8_t, 9> lc{};
    bool lc_ok = false;        // sync: every other payload byte zero; else the burst checks whole
    uint8_t lc_data_type = 0;  // header, terminator: the slot type's data type
};

// FLCO, FID, service options, destination and source of a 9-byte LC.
struct LcFields {
    uint8_t flco = 0, fid = 0, options = 0;
    uint32_t dst = 0, src = 0;
    bool operator==(const LcFields&) const = default;
};
LcFields lc_fields(const std::array<uint8_t, 9>& lc);

// Voice packets (0x80/0x81) the repeater received (rx) or sent (!rx).
std::vector<MotVoicePacket> motorola_voice(const std::vector<Datagram>& all, bool rx);
// 72-byte frames the master received (rx) or sent (!rx).
std::vector<MasterVoiceFrame> master_frames(const std::vector<Datagram>& all, bool rx);

template <typename T>
std::vector<T> with_source(const std::vector<T>& all, uint32_t src) {
    std::vector<T> out;
    for (const T& x : all)
        if (x.src == src) out.push_back(x);
    return out;
}

// The vocoder frames a simulator printed for a frame it sent ("vocoder a/b/c").
bool printed_vocoder(const std::string& what, std::array<uint64_t, 3>& out);

std::array<uint8_t, 49> vocoder_bits(uint64_t value);
uint64_t vocoder_value(const uint8_t* bits49);

// The voice bursts among them, in their order.
std::vector<MotVoicePacket> bursts_of(const std::vector<MotVoicePacket>& all);
std::vector<MasterVoiceFrame> bursts_of(const std::vector<MasterVoiceFrame>& all);

// Nearest-rank percentile, p in 0..100; 0 for no values.
double percentile(std::vector<double> values, double p);

// A burst the daemon made up in a missing one's place: its three vocoder
// frames all marked bad (the real ones keep their bits, replaced frames one).
inline bool stand_in(const MotVoicePacket& p) { return p.kind == MOT_KIND_BURST && p.bad[0] + p.bad[1] + p.bad[2] == 3; }

// One call from the network as the repeater got it, against what the master
// sent (its tx lines: after the path, so a hold is the daemon's alone).
struct CallAtRepeater {
    std::vector<MotVoicePacket> packets;  // in arrival order
    uint8_t first_kind = 0, last_kind = 0;
    int bursts = 0;
    int own_voice = 0;   // bursts with the vocoder frames the master sent under their number
    int stand_ins = 0;
    int gaps_over_90ms = 0;  // between packets of the call, by the repeater's receive stamps
    double longest_gap_ms = 0;
    std::vector<double> hold_ms;  // per packet: its arrival minus the master's send of its number
};
CallAtRepeater call_at_repeater(const std::vector<Datagram>& at_repeater, const std::vector<Datagram>& at_master,
                                uint32_t src);
// "voice header", "voice burst", "voice terminator" or the number.
std::string mot_kind_name(uint8_t kind);

}  // namespace corvane::e2e
