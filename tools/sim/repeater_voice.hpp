// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Motorola voice packets as the simulated repeater sends them, and what it
// reads out of those the daemon sends: fields, vocoder slots, per-call figures.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "sim_call.hpp"

namespace corvane::sim {

inline constexpr std::size_t MAX_VOICE_PACKET = 80;

// Packet `pos` of call c, signed with key; returns its length.
std::size_t build_motorola_voice(std::span<uint8_t, MAX_VOICE_PACKET> out, const OutgoingCall& c, CallPosition pos,
                                 uint16_t packet_number, uint32_t timestamp, uint32_t peer_id, const uint8_t* key);

// The fields of a voice packet (either direction).
struct MotVoice {
    uint8_t opcode = 0;
    uint32_t peer = 0;
    uint8_t seq = 0;
    uint32_t src = 0, dst = 0;
    uint8_t ctrl[4] = {};
    uint8_t slot = 0;
    uint8_t phase = 0;
    uint16_t packet = 0;
    uint32_t timestamp = 0;
    uint8_t kind = 0;   // 1 header, 2 terminator, 10 burst
    char letter = '?';  // bursts: A..F ('?' when the length fits none)
    uint64_t vocoder[3] = {};
    uint8_t bad[3] = {};  // bad-frame bits
    uint32_t embedded = 0;
    uint8_t emb = 0;
    // Headers and terminators: the ID block's LC, and whether its RS(12,9)
    // parity checks with the mask of the packet's kind.
    FullLc lc{};
    bool lc_ok = false;
    FullLc e_lc{};  // burst E: bytes 56..64
};

// False when the packet is too short for its kind. prev_letter tells C from D.
bool read_motorola_voice(const uint8_t* p, std::size_t len, char prev_letter, MotVoice& v);
// "voice burst B, call 1, group 2620123 -> 9, ts2, packet 5, ..." appended to out.
void describe_motorola_voice(const MotVoice& v, char* out, std::size_t capacity);

// What the repeater heard of one call (voice header DD to terminator).
struct HeardCall {
    bool open = false;
    MotVoice first;
    bool one_seq = true, one_ctrl = true;
    int first_headers = 0, repeat_headers = 0, bursts = 0, terminators = 0;
    int cycle_breaks = 0;  // bursts out of the order A..F
    int bad_frames = 0;
    int wrong_lengths = 0;
    int id_blocks = 0, id_blocks_matching = 0;  // headers and terminators; those naming the call with good parity
    int timestamp_breaks = 0;  // steps other than 480
    int packet_gaps = 0;       // packet numbers not one more than the last
    int out_of_order = 0;      // packet numbers at or behind the last
    int stand_ins = 0;         // bursts whose three vocoder frames are all marked bad
    int long_gaps = 0;         // spacing over 90 ms: the repeater ran dry
    uint16_t first_packet = 0, last_packet = 0;
    uint32_t first_timestamp = 0, last_timestamp = 0;
    char last_letter = 'F';
    uint8_t last_kind = 0;  // of the latest packet: whether the call ended framed
    double last_t = 0;
    std::array<double, 4096> gaps_ms{};
    int gap_count = 0;
    AliasHeard alias;                   // the talker alias LCs of burst E
    int e_lc_own = 0, e_lc_other = 0;   // burst E LCs naming the call, and neither that nor an alias
};

// Counts one received voice packet (t in seconds since start); prints the
// summary of a call when its terminator arrives or another call begins.
void hear_voice(HeardCall& call, const MotVoice& v, std::size_t len, double t);
// Prints the summary of a call still open (no terminator yet).
void close_heard_call(HeardCall& call);

}  // namespace corvane::sim
