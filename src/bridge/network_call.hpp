// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What a call from the network is, on one timeslot: its state, the fields of
// the frame being converted, the log time stamp, the stream's constants.
#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "core/log_time.hpp"
#include "master/voice_frame.hpp"
#include "motorola/opcodes.hpp"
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

// A call from the network as the repeater sees it, on one timeslot.
enum class CallState : uint8_t {
    idle,             // no call: the next header opens one
    awaiting_header,  // its first frame to come was a burst: its header may still come
    playing,          // opened (a header left): its frames leave
    draining,         // its terminator came and waits for its place
    ended,            // the frames stopped: a terminator of our own closed it; the timeout is still to come
};

// The fields of a master frame (a datagram or a held copy of one).
template <std::size_t N>
MasterFrameFields frame_fields(const std::array<uint8_t, N>& b) {
    MasterFrameFields f;
    f.packet_number = frame_packet_number(b);
    f.source_id = frame_source_id(b);
    f.destination_id = frame_destination_id(b);
    f.slot = frame_slot(b);
    f.opcode = frame_is_private_call(b) ? OP_PRIVATE_VOICE : OP_GROUP_VOICE;
    return f;
}

// The Motorola slot byte of this slot: the timeslot bit cleared on timeslot 1.
constexpr uint8_t mot_slot_byte(uint8_t slot, uint8_t timeslot2_byte) {
    return slot == 1 ? static_cast<uint8_t>(timeslot2_byte & ~MOT_SLOT_TS2) : timeslot2_byte;
}

}  // namespace corvane
