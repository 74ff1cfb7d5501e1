// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Opcodes of the Motorola link: byte 0 of every packet.
#include <cstdint>

namespace corvane {

// Gives names to the values that tell voice, data and link-control packets apart; the voice
// templates start from the group voice value.
inline constexpr uint8_t OP_GROUP_VOICE = 0x80;
inline constexpr uint8_t OP_PRIVATE_VOICE = 0x81;
inline constexpr uint8_t OP_DATA = 0x84;
inline constexpr uint8_t OP_REGISTRATION_REQUEST = 0x90;
// From here on each reply is its request plus one, as in 0x96 and 0x97, so keep the pairs
// together.
inline constexpr uint8_t OP_PEER_LIST_REQUEST = 0x92;
inline constexpr uint8_t OP_PEER_LIST_REPLY = 0x93;
inline constexpr uint8_t OP_PEER_LOGIN_REQUEST = 0x94;
inline constexpr uint8_t OP_PEER_LOGIN_REPLY = 0x95;
inline constexpr uint8_t OP_KEEP_ALIVE_REQUEST = 0x96;
inline constexpr uint8_t OP_KEEP_ALIVE_REPLY = 0x97;
inline constexpr uint8_t OP_PEER_KEEP_ALIVE_REQUEST = 0x98;
inline constexpr uint8_t OP_PEER_KEEP_ALIVE_REPLY = 0x99;
inline constexpr uint8_t OP_DEREGISTRATION_REQUEST = 0x9A;
inline constexpr uint8_t OP_DEREGISTRATION_REPLY = 0x9B;

}  // namespace corvane
