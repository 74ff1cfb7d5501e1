// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// HMAC-SHA1 (RFC 2104) on the SHA-1 streaming interface, with the same rules:
// 64-byte HMACBlock calls and exactly one shorter last call. HMACDone leaves
// the 20-byte HMAC in shadigest (sha1_digest()). The state is thread_local.
#include <array>
#include <cstddef>
#include <cstdint>

#include "auth/sha1.hpp"

namespace corvane {

// Key XOR 0x36 after HMACInit, key XOR 0x5C after HMACDone.
extern thread_local std::array<uint8_t, 64> hmackey;

void HMACInit(const uint8_t* key, uint8_t len);
void HMACBlock(const uint8_t* data, uint8_t len);
void HMACDone();
void HMACOnce(const uint8_t* key, uint8_t keylen, const uint8_t* msg, int len);

// The inner hash counts its key block too, so one HMAC covers at most this many message bytes.
inline constexpr unsigned HMAC_MAX_MESSAGE = SHA1_MAX_BYTES - SHA1_BLOCK;

// The chaining values after the key XOR 0x36 block and after the key XOR 0x5C
// block. They depend on the key alone, so a caller with a fixed key computes
// them once and saves two of the compressions of every HMAC.
struct HmacKeyStates {
    std::array<uint32_t, 5> inner, outer;
};

// Keys up to 64 bytes; longer ones are hashed first as in HMACInit, on this
// thread's streaming state.
HmacKeyStates hmac_key_states(const uint8_t* key, uint8_t len);

// The first out_len (at most 20) bytes of the HMAC of msg[0..len) under the
// key of ks. Needs none of the streaming state and leaves it untouched.
// The length field is the full 64-bit one, so any length gives the standard value.
void hmac_with_states(const HmacKeyStates& ks, const uint8_t* msg, std::size_t len, uint8_t* out,
                      unsigned out_len);

}  // namespace corvane
