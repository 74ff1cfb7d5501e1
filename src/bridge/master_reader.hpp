// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The master voice reader: turns the frames the master sends to the 62006
// socket on the bridged timeslots into signed Motorola voice packets, each slot
// on its own playout clock, and refreshes the login on the master's one-byte
// answers. It is the socket, the call lock and two slots: a frame is read,
// announced in the log, locked to its call's source and handed to its slot
// (bridge/network_slot.hpp); each packet the slot says is due is signed here
// and sent to fromUser2.
#include <netinet/in.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "bridge/master_pacing.hpp"
#include "bridge/network_call.hpp"
#include "bridge/network_slot.hpp"
#include "core/config.hpp"
#include "core/link_state.hpp"
#include "core/master_address.hpp"
#include "core/shared_address.hpp"
#include "core/status_board.hpp"

namespace corvane {

inline constexpr std::size_t V2M_BUFFER_LEN = 224;
inline constexpr int64_t NOTHING_DUE = PLAYOUT_NOTHING_DUE;

// Everything the thread owns; it lives for the life of the thread.
struct MasterReaderState {
    std::array<uint8_t, V2M_BUFFER_LEN> v2m_Buffer{};
    std::array<uint8_t, 3> rx{};  // timeslots 0..2 announced in the log
    std::array<NetworkSlot, MASTER_SLOTS> slots{NetworkSlot{1}, NetworkSlot{2}};  // timeslot 1, timeslot 2
    // The call lock, as frames come: the source of the header the frames now
    // coming on each slot belong to; 0 while none. Frames are held before
    // they are converted, so the lock is taken as they come, not as they leave.
    std::array<uint32_t, MASTER_SLOTS> locked_source{};
    FrameStamp stamp;  // of the last accepted frame

    NetworkSlot& slot(int ts) { return slots[static_cast<std::size_t>(ts - 1)]; }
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
    // Read when master_reader_start makes the slots: each keeps its clock.
    uint32_t jitter_buffer_ms = 0;
    StatusBoard* board = nullptr;        // call events and counts; nullptr: nothing published
    MasterReaderClock clock;
};

// Makes the slots (their clocks as JitterBuffer says) and takes the current
// time as last-send and last-voice time of every slot.
void master_reader_start(MasterReaderState& state, const MasterReaderContext& ctx);

// Ends the calls whose voice stopped more than 2 seconds ago; true when one did.
bool master_reader_timeout(MasterReaderState& state, const MasterReaderContext& ctx);

// Handles a datagram of n bytes from sender already in v2m_Buffer: a converted
// frame is held by its slot (master_reader_send_due sends it when due).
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
