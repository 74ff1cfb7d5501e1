// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The master voice reader: turns the timeslot-2 frames the master sends to the
// 62006 socket into signed Motorola voice packets, paced about 60 ms apart,
// and refreshes the login on the master's one-byte answers.
#include <netinet/in.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <random>

#include "bridge/master_pacing.hpp"
#include "core/link_state.hpp"
#include "core/log_time.hpp"
#include "core/shared_address.hpp"
#include "dmr/embedded_lc.hpp"
#include "motorola/voice_packet.hpp"

namespace corvane {

inline constexpr std::size_t V2M_BUFFER_LEN = 224;
inline constexpr std::size_t VOICE_ZOVU_LEN = 80;   // longest burst (E, 76 bytes) fits
inline constexpr std::size_t V2M_VOICE_BITS = 528;  // 66 body bytes, one entry per bit
inline constexpr uint32_t MOT_TIME_START = 1000000000;
inline constexpr uint32_t MOT_TIME_STEP = 480;  // 60 ms at 8000 per second

// Everything the thread owns; it lives for the life of the thread.
struct MasterReaderState {
    std::array<uint8_t, V2M_BUFFER_LEN> v2m_Buffer{};
    int transmitting = 0;
    int send_header = 0;
    int v2m_seq_num = 0;
    std::array<uint8_t, 4> flctrl{};
    uint32_t dmr_id = 0;  // 0 while no source is locked
    int idshown = 0;
    std::array<uint8_t, 3> rx{};  // timeslots 0..2 announced in the log
    uint32_t v2m_pac_num = 0;
    uint32_t old_v2m_pac_num = 0;
    uint32_t mot_time = MOT_TIME_START;
    std::array<uint8_t, 32> EMBdata32{};
    std::array<uint8_t, VOICE_ZOVU_LEN> Voice_zovu{};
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
    // This thread's own generator: the process-wide one is not ours to reseed.
    std::minstd_rand flctrl_random;
    int64_t last_send_us = 0;   // monotonic
    int64_t last_voice_us = 0;  // monotonic
    // The log time stamp: the wall time of the last accepted frame, formatted
    // only when a line needs it (most frames print nothing).
    std::time_t log_seconds = 0;
    std::time_t log_formatted = -1;  // the time log_stamp holds
    LogTime log_stamp{};
};

// The log time stamp of the last accepted frame, as text.
const char* master_log_stamp(MasterReaderState& state);

// Sockets, peers, configuration and clock the thread works with.
struct MasterReaderContext {
    int audio_sock = -1;    // 62006, blocking, receive only
    in_addr_t master_ip = 0;
    LinkState* link = nullptr;
    int motorola_sock = -1;  // Corvane_sock, send only
    SharedAddress* from = nullptr;  // fromUser2
    std::array<uint8_t, 4> bridge_id{};  // MyBridgeID as stored
    const uint8_t* key = nullptr;        // 20-byte network key
    MasterReaderClock clock;
};

// The fields of the master frame being converted.
struct MasterFrameFields {
    uint16_t packet_number = 0;
    uint32_t source_id = 0;
    uint32_t destination_id = 0;
    uint8_t slot = 0;
    uint8_t opcode = 0;  // 0x81 for a private call, else 0x80
};

// Takes the current time as last-send and last-voice time.
void master_reader_start(MasterReaderState& state, const MasterReaderContext& ctx);

// Ends a call whose voice stopped more than 2 seconds ago; true when it did.
bool master_reader_timeout(MasterReaderState& state, const MasterReaderContext& ctx);

// Handles a datagram of n bytes from sender already in v2m_Buffer.
void master_reader_handle(MasterReaderState& state, const MasterReaderContext& ctx, const sockaddr_in& sender,
                          int n);

// One turn: the timeout check, then one datagram waited for and handled.
// Returns false when nothing could be read (the caller waits instead of spinning).
bool master_reader_turn(MasterReaderState& state, const MasterReaderContext& ctx);

// Signs the body_len body bytes, paces and sends the packet to fromUser2;
// nothing goes out while fromUser2 is unset. A header logs a pacing delay.
void master_reader_send(MasterReaderState& state, const MasterReaderContext& ctx, uint8_t* packet,
                        std::size_t body_len, bool header);

// Thread body; the argument is ignored. Never returns.
void* send_voice_to_motorola(void*);

}  // namespace corvane
