#pragma once
// HMAC-SHA1 (RFC 2104) on the SHA-1 streaming interface, with the same rules:
// 64-byte HMACBlock calls and exactly one shorter last call. HMACDone leaves
// the 20-byte HMAC in shadigest (sha1_digest()). The state is thread_local.
#include <array>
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

}  // namespace corvane
