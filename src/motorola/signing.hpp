// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Authentication trailer of Motorola link packets: the first 10 bytes of the
// HMAC-SHA1 of the body, keyed with the 20-byte network key, right after the body.
#include <cstddef>
#include <cstdint>

namespace corvane {

inline constexpr unsigned TRAILER_LEN = 10;
inline constexpr unsigned NETWORK_KEY_LEN = 20;

// Writes the trailer over packet[0..body_len) at packet[body_len..body_len+9]
// and touches nothing else. Each thread keeps the keyed hash states of the
// last key it used, so a fixed key costs its two key blocks once per thread;
// no state is shared between threads and the streaming HMAC state is not used.
void sign_packet(uint8_t* packet, unsigned body_len, const uint8_t* key20);

// True when len > 10 and the last 10 bytes are the trailer of the rest.
// The comparison takes the same time wherever the bytes differ.
bool verify_packet(const uint8_t* packet, std::size_t len, const uint8_t* key20);

}  // namespace corvane
