#include "motorola/signing.hpp"

#include <cstring>

#include "auth/hmac.hpp"

namespace corvane {

namespace {

// Bodies of 64 bytes or more go in 64-byte pieces and a shorter last piece.
void compute_trailer(const uint8_t* body, std::size_t n, const uint8_t* key20, uint8_t* out) {
    HMACInit(key20, NETWORK_KEY_LEN);
    for (; n >= SHA1_BLOCK; n -= SHA1_BLOCK, body += SHA1_BLOCK) HMACBlock(body, SHA1_BLOCK);
    HMACBlock(body, static_cast<uint8_t>(n));
    HMACDone();
    std::memcpy(out, sha1_digest(), TRAILER_LEN);
}

}  // namespace

// Bodies beyond HMAC_MAX_MESSAGE would get a wrong trailer; every packet sent has at most 66.
void sign_packet(uint8_t* packet, unsigned body_len, const uint8_t* key20) {
    compute_trailer(packet, body_len, key20, packet + body_len);
}

bool verify_packet(const uint8_t* packet, std::size_t len, const uint8_t* key20) {
    if (len <= TRAILER_LEN || len - TRAILER_LEN > HMAC_MAX_MESSAGE) return false;
    const std::size_t body_len = len - TRAILER_LEN;
    uint8_t expected[TRAILER_LEN];
    compute_trailer(packet, body_len, key20, expected);
    uint8_t diff = 0;
    for (unsigned i = 0; i < TRAILER_LEN; ++i) diff |= static_cast<uint8_t>(expected[i] ^ packet[body_len + i]);
    return diff == 0;
}

}  // namespace corvane
