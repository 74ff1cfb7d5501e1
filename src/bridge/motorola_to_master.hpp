// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Motorola-to-master voice: every timeslot-2 voice packet (0x80 group, 0x81
// private) of the Motorola link becomes one 72-byte master voice frame, built
// from the matching frame template: sync frame for a call's first header,
// header frame for repeated headers, burst frames A..F in a cycle and the
// terminator frame.
#include <cstdint>
#include <ctime>
#include <span>

#include "master/voice_frame.hpp"
#include "motorola/link_reader.hpp"

namespace corvane {

// Shortest datagrams (trailer included) that hold every byte read for them:
// the slot byte, then the packet-kind byte (which also covers the phase byte,
// packet number and IDs), and for a voice burst its vocoder slots up to byte 51.
inline constexpr std::size_t M2M_MIN_SLOT = 18;
inline constexpr std::size_t M2M_MIN_KIND = 31;
inline constexpr std::size_t M2M_MIN_BURST = 52;

// The converter's state, owned by the reader thread.
struct MotorolaToMaster {
    VoiceFrame sendhyt{};             // the frame being built; all zero at start
    int burst_index = 1;              // 1..6 = burst frame A..F for the next voice burst
    uint16_t last_packet_number = 0;  // of the last voice packet not dropped
};

enum class VoiceStep {
    ignored,  // timeslot 1, or too short for its fields: nothing changes, the turn goes on
    dropped,  // a repeated packet number: nothing is sent and the reader's turn ends
    send,     // sendhyt goes to the master
};

// One accepted 0x80/0x81 datagram (trailer included). Prints the "Zovu RX+"
// line for a call's first header and "Zovu RX-" for its terminator, stamped with `now`.
VoiceStep motorola_to_master(MotorolaToMaster& st, std::span<const uint8_t> packet, std::time_t now);

// The reader's voice hook: converts the packet and sends sendhyt to
// ctx.master_audio from ctx.audio_sock, whatever the login state; true when
// the packet is dropped.
bool motorola_voice_hook(void* state /* MotorolaToMaster* */, std::span<const uint8_t> packet,
                         const ReaderContext& ctx);

}  // namespace corvane
