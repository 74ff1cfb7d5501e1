// SPDX-License-Identifier: GPL-2.0-or-later
#include "auth/hmac.hpp"

#include <cstring>

#include "core/byte_order.hpp"

namespace corvane {

thread_local std::array<uint8_t, 64> hmackey;

namespace {

// Keys longer than a block are first hashed, as RFC 2104 prescribes; the
// network key in use has 20 bytes. Fills pad with key XOR 0x36.
void inner_pad(const uint8_t* key, uint8_t len, uint8_t* pad) {
    uint8_t hashed[SHA1_DIGEST];
    if (len > SHA1_BLOCK) {
        SHA1Once(key, len);
        std::memcpy(hashed, sha1_digest(), SHA1_DIGEST);
        key = hashed;
        len = SHA1_DIGEST;
    }
    for (unsigned i = 0; i < 64; ++i) pad[i] = static_cast<uint8_t>((i < len ? key[i] : 0) ^ 0x36);
}

}  // namespace

void HMACInit(const uint8_t* key, uint8_t len) {
    inner_pad(key, len, hmackey.data());
    SHA1Init();
    SHA1Block(hmackey.data(), 64);
}

void HMACBlock(const uint8_t* data, uint8_t len) { SHA1Block(data, len); }

void HMACDone() {
    SHA1Done();
    uint8_t inner[SHA1_DIGEST];
    std::memcpy(inner, sha1_digest(), SHA1_DIGEST);
    for (uint8_t& b : hmackey) b ^= 0x6A;  // 0x36 ^ 0x6A == 0x5C
    SHA1Init();
    SHA1Block(hmackey.data(), 64);
    SHA1Block(inner, SHA1_DIGEST);
    SHA1Done();
}

void HMACOnce(const uint8_t* key, uint8_t keylen, const uint8_t* msg, int len) {
    HMACInit(key, keylen);
    for (;; msg += 64, len -= 64) {
        HMACBlock(msg, static_cast<uint8_t>(len < 64 ? (len < 0 ? 0 : len) : 64));
        if (len < 64) break;
    }
    HMACDone();
}

HmacKeyStates hmac_key_states(const uint8_t* key, uint8_t len) {
    uint8_t pad[64];
    inner_pad(key, len, pad);
    HmacKeyStates ks{SHA1_IV, SHA1_IV};
    sha1_compress_bytes(ks.inner.data(), pad);
    for (uint8_t& b : pad) b ^= 0x6A;
    sha1_compress_bytes(ks.outer.data(), pad);
    return ks;
}

void hmac_with_states(const HmacKeyStates& ks, const uint8_t* msg, std::size_t len, uint8_t* out,
                      unsigned out_len) {
    std::array<uint32_t, 5> h = ks.inner;
    const uint64_t total = SHA1_BLOCK + uint64_t{len};
    for (; len >= SHA1_BLOCK; len -= SHA1_BLOCK, msg += SHA1_BLOCK) sha1_compress_bytes(h.data(), msg);
    uint32_t w[16];
    sha1_finish(h.data(), w, msg, static_cast<unsigned>(len), total * 8);

    // The outer hash's only message block is the inner digest: its five words
    // are the chaining values themselves, then the padding of 64 + 20 bytes.
    uint32_t outer_block[16] = {h[0], h[1], h[2], h[3], h[4], 0x80000000u};
    outer_block[15] = (SHA1_BLOCK + SHA1_DIGEST) * 8;
    std::array<uint32_t, 5> o = ks.outer;
    sha1_compress(o.data(), outer_block);

    uint8_t digest[SHA1_DIGEST];
    for (unsigned i = 0; i < 5; ++i) put_be<4>(digest + 4 * i, o[i]);
    std::memcpy(out, digest, out_len < SHA1_DIGEST ? out_len : SHA1_DIGEST);
}

}  // namespace corvane
