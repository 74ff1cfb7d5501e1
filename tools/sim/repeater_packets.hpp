// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the simulated Motorola repeater sends, and how it names what it hears.
// Every packet ends in the 10-byte trailer of the network key, as on the real link.
#include <cstddef>
#include <cstdint>
#include <span>

namespace corvane::sim {

inline constexpr std::size_t REGISTRATION_REPLY_LEN = 26;  // the daemon answers 26 bytes with its peer-list request
inline constexpr std::size_t KEEPALIVE_REPLY_LEN = 24;     // more than 16: the daemon takes it as alive
inline constexpr std::size_t PEER_LOGIN_REQUEST_LEN = 19;
inline constexpr std::size_t PEER_KEEPALIVE_REQUEST_LEN = 20;
inline constexpr std::size_t PEER_ENTRY_LEN = 11;
inline constexpr std::size_t PEER_LIST_HEAD = 7;

struct PeerEntry {
    uint32_t id = 0;
    uint8_t ip[4] = {};
    uint16_t port = 0;
};

// Each builder fills out and returns the packet length (0 when out is too small).
std::size_t build_registration_reply(std::span<uint8_t> out, uint32_t id, const uint8_t* key);
std::size_t build_keepalive_reply(std::span<uint8_t> out, uint32_t id, const uint8_t* key);
std::size_t build_peer_list_reply(std::span<uint8_t> out, uint32_t id, std::span<const PeerEntry> entries,
                                  const uint8_t* key);
std::size_t build_peer_login_request(std::span<uint8_t> out, uint32_t id, const uint8_t* key);
std::size_t build_peer_keepalive_request(std::span<uint8_t> out, uint32_t id, const uint8_t* key);
// The answer to a de-registration request: opcode 0x9B and the repeater's ID.
std::size_t build_deregistration_reply(std::span<uint8_t> out, uint32_t id, const uint8_t* key);

// "keep-alive request, peer 2620099": the opcode's name and the sender's peer ID.
void describe_motorola(const uint8_t* packet, std::size_t len, char* out, std::size_t capacity);

}  // namespace corvane::sim
