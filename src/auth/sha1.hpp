// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// SHA-1 (FIPS 180-4) with a small streaming interface and no context object.
//
// Every message is fed as 64-byte calls of SHA1Block followed by exactly one
// call of fewer than 64 bytes (0 included), which completes it; SHA1Done then
// leaves the digest in the first 20 bytes of shadigest. The state is
// thread_local: each thread hashes on buffers of its own.
#include <array>
#include <cstdint>

namespace corvane {

struct Sha1State {
    uint32_t h[5];   // H0..H4; after SHA1Done their bytes read as the digest
    uint16_t count;  // message bytes fed since SHA1Init, modulo 65536
};

extern thread_local Sha1State shadigest;
extern thread_local std::array<uint32_t, 16> message;  // current block, big-endian words

void SHA1Init();
void SHA1Block(const uint8_t* data, uint8_t len);
void SHA1Done();
void SHA1Once(const uint8_t* data, int len);

// This thread's 20 digest bytes, valid after SHA1Done or HMACDone.
const uint8_t* sha1_digest();

inline constexpr unsigned SHA1_BLOCK = 64;
inline constexpr unsigned SHA1_DIGEST = 20;
// The 16-bit byte count limits one hash to this many bytes in all.
inline constexpr unsigned SHA1_MAX_BYTES = 65535;

inline constexpr std::array<uint32_t, 5> SHA1_IV = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

// The bare compression, for callers that keep chaining values of their own
// (the keyed HMAC states): one block into h, no byte count, no padding.
// Touches neither shadigest nor message.
void sha1_compress(uint32_t h[5], const uint32_t w[16]);
void sha1_compress_bytes(uint32_t h[5], const uint8_t* block64);

// The last block of a message into h: the rem (< 64) bytes of tail, 0x80,
// zeros and the message's bit count, in one compression or, from 56 bytes
// on, two. w is the block buffer and ends holding the last block compressed.
void sha1_finish(uint32_t h[5], uint32_t w[16], const uint8_t* tail, unsigned rem, uint64_t bits);

}  // namespace corvane
