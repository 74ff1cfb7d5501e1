#pragma once
// Motorola-to-master voice: every voice packet (0x80 group, 0x81 private) of a
// bridged timeslot becomes one 72-byte master voice frame naming that slot, built
// from the matching frame template: sync frame for a call's first header,
// header frame for repeated headers, burst frames A..F in a cycle and the
// terminator frame.
#include <array>
#include <cstdint>
#include <ctime>
#include <span>

#include "core/config.hpp"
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

// One converter per timeslot: two calls at once, one per slot, keep their own
// voice cycle, last packet number and frame. Belongs to the reader thread.
struct MotorolaToMasterSlots {
    std::array<MotorolaToMaster, 2> per_slot{};  // timeslot 1, timeslot 2
    const uint8_t* timeslots = nullptr;          // TIMESLOT_* bits bridged; nullptr: timeslot 2
};

enum class VoiceStep {
    ignored,  // another timeslot, not bridged, or too short for its fields: nothing changes, the turn goes on
    dropped,  // a repeated packet number: nothing is sent and the reader's turn ends
    send,     // sendhyt goes to the master
};

// One accepted 0x80/0x81 datagram (trailer included) for the converter of
// timeslot `slot` (1 or 2); a packet of the other slot is ignored. Prints the
// "Zovu RX+" line for a call's first header and "Zovu RX-" for its terminator,
// stamped with `now`.
VoiceStep motorola_to_master(MotorolaToMaster& st, std::span<const uint8_t> packet, std::time_t now, int slot = 2);

// The packet's timeslot (1 or 2) by its slot byte; 0 when too short to tell.
int voice_packet_slot(std::span<const uint8_t> packet);

// The reader's voice hook: converts the packet with its slot's converter (when
// that slot is bridged) and sends its sendhyt to ctx.master_audio from
// ctx.audio_sock, whatever the login state; true when the packet is dropped.
bool motorola_voice_hook(void* state /* MotorolaToMasterSlots* */, std::span<const uint8_t> packet,
                         const ReaderContext& ctx);

}  // namespace corvane
