// SPDX-License-Identifier: GPL-2.0-or-later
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
#include "core/status_board.hpp"
#include "dmr/full_lc.hpp"
#include "dmr/talker_alias.hpp"
#include "master/voice_frame.hpp"
#include "motorola/link_reader.hpp"
#include "motorola/voice_packet.hpp"

namespace corvane {

// Shortest datagrams (trailer included) that hold every byte read for them:
// the slot byte, then the packet-kind byte (which also covers the phase byte,
// packet number and IDs), and for a voice burst its vocoder slots up to byte 51.
inline constexpr std::size_t M2M_MIN_SLOT = 18;
inline constexpr std::size_t M2M_MIN_KIND = 31;
inline constexpr std::size_t M2M_MIN_BURST = 52;
// A burst E packet whole: only then are bytes 56..64 the LC the repeater reports.
inline constexpr std::size_t M2M_MIN_BURST_E_LC = VOICE_BURST_E_LEN;
// A call that sends nothing for longer has ended (its terminator lost).
inline constexpr std::time_t M2M_CALL_TIMEOUT_S = 2;

// The link control of the call being converted, coded once when its first
// packet arrives: the 9 bytes and their 128-bit embedded LC block.
struct CallLc {
    FullLc lc{};
    std::array<uint8_t, 128> embedded{};  // fragment k (burst B + k) at 32k..32k+31
    bool coded = false;
};

// Who a call is, fixed for the whole call: current repeater firmware starts
// a new stream (byte 5) every superframe and, in those with a talker alias,
// puts alias bytes where the IDs were (bytes 6..11).
struct CallIdentity {
    bool locked = false;  // a call is in progress: its header (or its first burst E naming a voice call) came
    bool is_private = false;
    uint32_t destination = 0;
    uint32_t source = 0;
    bool operator==(const CallIdentity& o) const {
        return is_private == o.is_private && destination == o.destination && source == o.source;
    }
};

// The talker alias of the call: assembled for the status board, and each of
// its LCs coded for the embedded LC of the superframe after the one whose
// burst E reported it.
struct AliasRelay {
    TalkerAlias alias;
    bool changed = false;                 // the board has not seen the text yet
    std::array<uint8_t, 128> next{};      // the block the next superframe carries
    bool has_next = false;
    std::array<uint8_t, 128> current{};   // this superframe's, chosen at its burst A
    bool has_current = false;
};

// The converter's state, owned by the reader thread.
struct MotorolaToMaster {
    VoiceFrame sendhyt{};             // the frame being built; all zero at start
    int burst_index = 1;              // 1..6 = burst frame A..F for the next voice burst
    uint16_t last_packet_number = 0;  // of the last voice packet not dropped
    bool has_last_packet_number = false;  // none until the first packet is taken
    CallLc call;
    CallIdentity identity;
    std::time_t last_packet_s = 0;  // when the slot's last packet came: a call silent too long has ended
    bool call_began = false;  // the last packet started a call (for the status board)
    AliasRelay alias;
    CallTally tally;  // of the call on this slot, for the status board
};

// The LC of the call a packet belongs to (FLCO from its opcode, its IDs);
// coded again only when it differs from the last call's.
const CallLc& motorola_call_lc(CallLc& call, uint8_t opcode, uint32_t destination_id, uint32_t source_id);

// One converter per timeslot: two calls at once, one per slot, keep their own
// voice cycle, last packet number, call LC and frame. Belongs to the reader thread.
struct MotorolaToMasterSlots {
    std::array<MotorolaToMaster, 2> per_slot{};  // timeslot 1, timeslot 2
    const uint8_t* timeslots = nullptr;          // TIMESLOT_* bits bridged; nullptr: timeslot 2
    const uint8_t* colour_code = nullptr;        // ColourCode; nullptr: DEFAULT_COLOUR_CODE
};

enum class VoiceStep {
    ignored,  // another timeslot, not bridged, or too short for its fields: nothing changes, the turn goes on
    dropped,  // a repeated packet number: nothing is sent and the reader's turn ends
    send,     // sendhyt goes to the master
};

// One accepted 0x80/0x81 datagram (trailer included) for the converter of
// timeslot `slot` (1 or 2); a packet of the other slot is ignored. Prints the
// "Zovu RX+" line for a call's first header and "Zovu RX-" for its terminator,
// stamped with `now`. `colour_code` goes into the slot type of header and
// terminator bursts and the EMB of bursts B..F; with the default the frames
// are the templates' own.
VoiceStep motorola_to_master(MotorolaToMaster& st, std::span<const uint8_t> packet, std::time_t now, int slot = 2,
                             uint8_t colour_code = DEFAULT_COLOUR_CODE);

// The packet's timeslot (1 or 2) by its slot byte; 0 when too short to tell.
int voice_packet_slot(std::span<const uint8_t> packet);

// The reader's voice hook: converts the packet with its slot's converter (when
// that slot is bridged) and sends its sendhyt to the master (send_to_master),
// whatever the login state; true when the packet is dropped. After the send,
// the call's events and counts go to ctx.board (when set).
bool motorola_voice_hook(MotorolaToMasterSlots& slots, std::span<const uint8_t> packet, const ReaderContext& ctx);

}  // namespace corvane
