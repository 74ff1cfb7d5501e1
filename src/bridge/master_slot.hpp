// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the master voice reader keeps for one timeslot: the call being sent on
// it (lock, header/terminator state, call sequence number, packet-number rule,
// transmit timeout, EMB and embedded LC) and the header and terminator
// completed in place. Two calls at once, one per slot, never share any of it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <random>

#include "core/log_time.hpp"
#include "core/status_board.hpp"
#include "dmr/embedded_lc.hpp"
#include "dmr/talker_alias.hpp"
#include "motorola/voice_packet.hpp"

namespace corvane {

inline constexpr std::size_t VOICE_ZOVU_LEN = 80;   // longest burst (E, 76 bytes) fits
inline constexpr std::size_t V2M_VOICE_BITS = 528;  // 66 body bytes, one entry per bit
inline constexpr uint32_t MOT_TIME_START = 1000000000;
inline constexpr uint32_t MOT_TIME_STEP = 480;  // 60 ms at 8000 per second
inline constexpr std::size_t MASTER_SLOTS = 2;  // timeslots 1 and 2

// The log time stamp: the wall time of the last accepted frame, formatted only
// when a line needs it (most frames print nothing).
struct FrameStamp {
    std::time_t seconds = 0;
    std::time_t formatted = -1;  // the time text holds
    LogTime text{};

    const char* get() {
        if (formatted != seconds) {
            log_time(text, seconds);
            formatted = seconds;
        }
        return text;
    }
};

// The fields of the master frame being converted.
struct MasterFrameFields {
    uint16_t packet_number = 0;
    uint32_t source_id = 0;
    uint32_t destination_id = 0;
    uint8_t slot = 0;
    uint8_t opcode = 0;  // 0x81 for a private call, else 0x80
};

struct MasterSlotState {
    uint8_t slot = 2;  // 1 or 2
    int transmitting = 0;
    int send_header = 0;
    int v2m_seq_num = 0;
    std::array<uint8_t, 4> flctrl{};
    uint32_t dmr_id = 0;  // 0 while no source is locked
    int idshown = 0;
    uint32_t v2m_pac_num = 0;
    uint32_t old_v2m_pac_num = 0;
    // No frame taken yet since the start: nothing is old, so a call that
    // begins without a header and numbered just below 0 is not lost.
    bool pac_num_taken = false;
    // Each slot is a stream of its own at the repeater: its timestamps grow by
    // 480 per packet of that slot.
    uint32_t mot_time = MOT_TIME_START;
    std::array<uint8_t, 32> EMBdata32{};
    std::array<uint8_t, V2M_VOICE_BITS> v2m_Voice_bits{};
    uint8_t Fehleranzahl_in_A = 0;
    uint8_t Fehleranzahl_in_B = 0;
    int Gesamtfehler = 0;
    std::array<uint8_t, 3> ctrlData_tmp{};
    std::array<uint8_t, 3> DestAddr_tmp{};
    std::array<uint8_t, 3> SrcAddr_tmp{};
    std::array<uint8_t, 3> ctrlData{};
    std::array<uint8_t, 3> DestAddr{};
    std::array<uint8_t, 3> SrcAddr{};
    EmbeddedLcCollector lc_collector;
    // Header and terminator are completed in place and carry their fields
    // from one packet to the next.
    std::array<uint8_t, VOICE_HEADER_LEN> Voice_zovu66 = corvane::Voice_zovu66;
    std::array<uint8_t, VOICE_TERMINATOR_LEN> Voice_zovu64 = corvane::Voice_zovu64;
    // This slot's own generator: the process-wide one is not ours to reseed.
    std::minstd_rand flctrl_random;
    int64_t last_voice_us = 0;  // monotonic, the last voice frame that came (not left)
    // The arrival side's call lock: the source of the header the frames now
    // coming belong to; 0 while none. Frames are held before they are
    // converted, so the lock is taken as they come, not as they leave.
    uint32_t arrival_source = 0;
    // What a stand-in for a missing frame is made from: the call's fields, the
    // burst of the packet before it (0 after a header) and the colour code of
    // the last valid EMB.
    MasterFrameFields last_fields{};
    int last_burst = 0;
    std::array<uint8_t, 4> emb_colour_code{0, 0, 0, 1};
    TalkerAlias alias;           // of the call, from its superframes' embedded LC
    bool alias_changed = false;  // the board has not seen the text yet
    CallTally tally;  // of the call on this slot, for the status board
    // Counted as the next call's frames came, before its first left (frames
    // put back in order while its header waited): its tally starts with them.
    CallTally next_tally;
};

// The Motorola slot byte of this slot: the timeslot bit cleared on timeslot 1.
constexpr uint8_t mot_slot_byte(uint8_t slot, uint8_t timeslot2_byte) {
    return slot == 1 ? static_cast<uint8_t>(timeslot2_byte & ~MOT_SLOT_TS2) : timeslot2_byte;
}

}  // namespace corvane
