// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the simulated DMR master sends, and how it reads what the daemon sends it.
#include <cstddef>
#include <cstdint>
#include <span>

namespace corvane::sim {

inline constexpr std::size_t ANSWER_LEN = 1;  // one-byte answer to a login or keep-alive
inline constexpr std::size_t RDAC_ACK_BYTES = 24;
inline constexpr std::size_t RDAC_FIRST_LEN = 225;
inline constexpr std::size_t RDAC_SECOND_LEN = 71;
inline constexpr std::size_t POSITION_PACKET_LEN = 66;

// The acknowledgement of an identification pair; the daemon looks only at its length.
std::size_t build_rdac_ack(std::span<uint8_t> out);

// What arrived on the voice/login port (62006) or the identification port (62007).
void describe_audio_port(const uint8_t* p, std::size_t len, char* out, std::size_t capacity);
// A position packet read field by field: the daemon's peer digits, 'Q', the
// IDs, latitude and longitude texts, '2' and the report-mode digit.
struct PositionPacket {
    char peer[7] = {};  // six ASCII digits
    uint8_t q = 0;
    uint32_t dst = 0, src = 0;  // big-endian at 9 and 25
    char lat[10] = {}, lon[10] = {};  // nine characters each
    uint8_t two = 0;
    uint8_t mode = 0;
    int stray = 0;  // bytes that should be zero and are not
};
PositionPacket read_position_packet(const uint8_t* p);
// "position packet: peer "000001", 2620123 -> 5057, lat "N4807.123", lon "E01131.23", mode '4' (Auto Time+Dist), ..."
void describe_position_packet(const PositionPacket& pos, char* out, std::size_t capacity);

void describe_rdac_port(const uint8_t* p, std::size_t len, char* out, std::size_t capacity);

}  // namespace corvane::sim
