// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Master voice frames (72 bytes) as the simulated master sends them, and what
// it decodes out of those the daemon sends: frame kind, IDs, the three vocoder
// frames with their error counts, the embedded link control of bursts B..E.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "dmr/embedded_lc.hpp"
#include "sim_call.hpp"

namespace corvane::sim {

inline constexpr std::size_t MASTER_FRAME_LEN = 72;

// Frame `pos` of call c (with the bit flips its spec asks for).
void build_master_frame(std::span<uint8_t, MASTER_FRAME_LEN> out, const OutgoingCall& c, CallPosition pos,
                        uint16_t packet_number);

struct MasterFrame {
    uint8_t frame_type = 0;
    uint8_t burst_type = 0;
    char kind = '?';  // 'S' sync, 'H' header, 'T' terminator, 'A'..'F' burst, '?' other
    uint16_t packet = 0;
    uint8_t call_type = 0;
    uint8_t slot = 0;
    uint32_t src = 0, dst = 0;
    // Sync, header and terminator frames: the call's LC (sync: even payload
    // bytes 26..42, the others zero; header, terminator: the full-LC burst,
    // checked whole: slot type, data sync, BPTC, RS with the data type's mask).
    FullLc lc{};
    bool lc_ok = false;
    uint8_t lc_data_type = 0;
    uint64_t vocoder[3] = {};
    uint8_t err_a[3] = {}, err_b[3] = {};
    int lcss = -2;  // B..F: the EMB's LCSS, -1 invalid; -2 not a burst B..F
    bool lc_decoded = false;  // this fragment completed a block that decoded
    uint32_t lc_src = 0, lc_dst = 0;
    uint32_t lc_ctrl = 0;
};

// Decodes a 72-byte frame; the collector gathers the embedded link control.
void read_master_frame(const uint8_t* p, EmbeddedLcCollector& lc, MasterFrame& f);
// "burst B, packet 5, group 2620123 -> 9, ts2, vocoder .../.../..., errors 0+0/0+0/0+0, EMB LCSS 1"
void describe_master_frame(const MasterFrame& f, char* out, std::size_t capacity);
// The same for a frame sent: kind, packet, IDs and the vocoder frames before coding.
void describe_sent_frame(const OutgoingCall& c, CallPosition pos, uint16_t packet_number, char* out,
                         std::size_t capacity);

// What the master received of one call (first sync or header to terminator).
struct ReceivedCall {
    bool open = false;
    MasterFrame first;
    int syncs = 0, headers = 0, bursts = 0, terminators = 0;
    int cycle_breaks = 0;
    int vocoder_frames = 0, bit_errors = 0, uncorrectable = 0;
    int lc_blocks = 0, lc_matching = 0;  // decoded, and of those naming the call's IDs
    int full_lc = 0, full_lc_matching = 0;  // sync, header, terminator frames; those whose LC checks and names the call
    int call_type_changes = 0;
    uint16_t first_packet = 0, last_packet = 0;
    char last = 'F';
    AliasHeard alias;      // embedded LCs of a talker alias
    int lc_other_ids = 0;  // embedded LCs naming a voice call with other IDs than the call's
};

void receive_frame(ReceivedCall& call, const MasterFrame& f);
void close_received_call(ReceivedCall& call);

}  // namespace corvane::sim
