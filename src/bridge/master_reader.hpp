// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The master voice reader: turns the frames the master sends to the 62006
// socket on the bridged timeslots into signed Motorola voice packets, each slot
// paced about 60 ms apart on its own, and refreshes the login on the master's
// one-byte answers. Data flows one way: the reader parses a frame and picks its
// slot's state, the converter builds the packet into the slot's queue, the
// scheduler signs and sends it when due.
#include <netinet/in.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "bridge/master_pacing.hpp"
#include "bridge/network_slot.hpp"
#include "bridge/network_call.hpp"
#include "core/config.hpp"
#include "core/link_state.hpp"
#include "core/master_address.hpp"
#include "core/shared_address.hpp"
#include "core/status_board.hpp"

namespace corvane {

inline constexpr std::size_t V2M_BUFFER_LEN = 224;

// Everything the thread owns; it lives for the life of the thread.
struct MasterReaderState {
    std::array<uint8_t, V2M_BUFFER_LEN> v2m_Buffer{};
    std::array<uint8_t, 3> rx{};  // timeslots 0..2 announced in the log
    std::array<MasterSlotState, MASTER_SLOTS> slots{};     // timeslot 1, timeslot 2
    std::array<SlotSchedule, MASTER_SLOTS> schedule{};     // their playout clocks
    FrameStamp stamp;  // of the last accepted frame

    MasterReaderState() { slots[0].slot = 1; }
    MasterSlotState& slot(int ts) { return slots[static_cast<std::size_t>(ts - 1)]; }
};

// The log time stamp of the last accepted frame, as text.
const char* master_log_stamp(MasterReaderState& state);

// Sockets, peers, configuration and clock the thread works with.
struct MasterReaderContext {
    int audio_sock = -1;    // 62006, receive only
    in_addr_t master_ip = 0;                 // stands when `master` is null
    const MasterAddress* master = nullptr;   // the daemon's: read for each datagram
    LinkState* link = nullptr;
    int motorola_sock = -1;  // Corvane_sock, send only
    SharedAddress* from = nullptr;  // fromUser2
    std::array<uint8_t, 4> bridge_id{};  // MyBridgeID as stored
    const uint8_t* key = nullptr;        // 20-byte network key
    uint8_t timeslots = TIMESLOT_2;      // TIMESLOT_* bits bridged
    // The playout delay's ceiling, ms (JitterBuffer; the daemon's default is
    // 500). 0, as here: frames leave as they come, without waiting or stand-ins.
    uint32_t jitter_buffer_ms = 0;
    StatusBoard* board = nullptr;        // call events and counts; nullptr: nothing published
    MasterReaderClock clock;
};

// Takes the current time as last-send and last-voice time of every slot.
void master_reader_start(MasterReaderState& state, const MasterReaderContext& ctx);

// Ends the calls whose voice stopped more than 2 seconds ago; true when one did.
bool master_reader_timeout(MasterReaderState& state, const MasterReaderContext& ctx);

// Handles a datagram of n bytes from sender already in v2m_Buffer: a converted
// frame waits in its slot's playout clock (master_reader_send_due sends it).
void master_reader_handle(MasterReaderState& state, const MasterReaderContext& ctx, const sockaddr_in& sender,
                          int n);

// Signs and sends every queued packet that is due now, slot by slot.
void master_reader_send_due(MasterReaderState& state, const MasterReaderContext& ctx);

// The earliest due time of either slot's next packet (monotonic µs), or NOTHING_DUE.
int64_t master_reader_next_due(const MasterReaderState& state, const MasterReaderContext& ctx);

enum class MasterTurn {
    datagram,  // one datagram was read and handled
    waited,    // woken for a send (or a signal): nothing read
    failed,    // the socket cannot be waited on or read: the caller waits instead of spinning
};

// One turn: the timeout check, the packets due, then a wait in poll() for a
// datagram until the earliest due time, and what that brings.
MasterTurn master_reader_turn(MasterReaderState& state, const MasterReaderContext& ctx);

// Thread body; the argument is ignored. Never returns.
void* send_voice_to_motorola(void*);

}  // namespace corvane
