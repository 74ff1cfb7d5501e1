// SPDX-License-Identifier: GPL-2.0-or-later
#include "auth/sha1.hpp"

#include <cstring>
#include <utility>

#include "core/byte_order.hpp"

namespace corvane {

thread_local Sha1State shadigest;
thread_local std::array<uint32_t, 16> message;

namespace {

constexpr uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Step t of the 80, with the working variables passed in their rotated roles:
// instead of shifting a..e along, the caller renames them, so each step only
// adds into e and rotates b. Schedule word t mod 16 is expanded in place.
template <int t>
[[gnu::always_inline]] inline void step(uint32_t a, uint32_t& b, uint32_t c, uint32_t d, uint32_t& e,
                                        uint32_t (&w)[16]) {
    uint32_t& x = w[t & 15];
    if constexpr (t >= 16) x = rotl(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ x, 1);
    if constexpr (t < 20)
        e += (d ^ (b & (c ^ d))) + 0x5A827999;  // choice
    else if constexpr (t < 40)
        e += (b ^ c ^ d) + 0x6ED9EBA1;  // parity
    else if constexpr (t < 60)
        e += (b & c) + (d & (b ^ c)) + 0x8F1BBCDC;  // majority; the two terms share no bit
    else
        e += (b ^ c ^ d) + 0xCA62C1D6;  // parity
    e += rotl(a, 5) + x;
    b = rotl(b, 30);
}

// Five steps bring the names back to where they started.
template <int t>
[[gnu::always_inline]] inline void five_steps(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e,
                                              uint32_t (&w)[16]) {
    step<t>(a, b, c, d, e, w);
    step<t + 1>(e, a, b, c, d, w);
    step<t + 2>(d, e, a, b, c, w);
    step<t + 3>(c, d, e, a, b, w);
    step<t + 4>(b, c, d, e, a, w);
}

template <int... g>
[[gnu::always_inline]] inline void all_steps(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e,
                                             uint32_t (&w)[16], std::integer_sequence<int, g...>) {
    (five_steps<5 * g>(a, b, c, d, e, w), ...);
}

// w is a local copy of the block, expanded in place as the circular schedule;
// being local, the compiler can keep much of it in registers.
[[gnu::always_inline]] inline void compress(uint32_t h[5], uint32_t (&w)[16]) {
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    all_steps(a, b, c, d, e, w, std::make_integer_sequence<int, 16>{});
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
}

// message keeps the block as fed; the schedule is expanded in a copy.
void SHA1() {
    uint32_t w[16];
    std::memcpy(w, message.data(), sizeof w);
    compress(shadigest.h, w);
}

// One call of at most 64 bytes: a full block, or the completing last block.
void feed(const uint8_t* data, unsigned n) {
    shadigest.count = static_cast<uint16_t>(shadigest.count + n);
    if (n == 64) {
        for (unsigned i = 0; i < 16; ++i) message[i] = get_be<4>(data + 4 * i);
        SHA1();
        return;
    }
    sha1_finish(shadigest.h, message.data(), data, n, uint64_t{shadigest.count} * 8);
}

}  // namespace

void sha1_compress(uint32_t h[5], const uint32_t w[16]) {
    uint32_t x[16];
    std::memcpy(x, w, sizeof x);
    compress(h, x);
}

void sha1_finish(uint32_t h[5], uint32_t w[16], const uint8_t* tail, unsigned rem, uint64_t bits) {
    const unsigned whole = rem / 4;
    for (unsigned i = 0; i < whole; ++i) w[i] = get_be<4>(tail + 4 * i);
    // The word holding byte rem: its rem mod 4 data bytes, then 0x80, then zeros.
    uint32_t last = 0x80u << (24 - 8 * (rem % 4));
    for (unsigned k = 0; k < rem % 4; ++k) last |= uint32_t{tail[4 * whole + k]} << (24 - 8 * k);
    w[whole] = last;
    for (unsigned i = whole + 1; i < 16; ++i) w[i] = 0;
    if (rem >= 56) {  // no room for the length: it goes into a block of its own
        sha1_compress(h, w);
        for (unsigned i = 0; i < 14; ++i) w[i] = 0;
    }
    w[14] = static_cast<uint32_t>(bits >> 32);
    w[15] = static_cast<uint32_t>(bits);
    sha1_compress(h, w);
}

void sha1_compress_bytes(uint32_t h[5], const uint8_t* block64) {
    uint32_t x[16];
    for (unsigned i = 0; i < 16; ++i) x[i] = get_be<4>(block64 + 4 * i);
    compress(h, x);
}

void SHA1Init() {
    std::memcpy(shadigest.h, SHA1_IV.data(), sizeof shadigest.h);
    shadigest.count = 0;
}

// No caller passes more than 64 bytes. A longer call is split into full
// blocks, and a remainder that is not a whole block completes the message,
// so its digest is the standard one when it is the last call.
void SHA1Block(const uint8_t* data, uint8_t len) {
    unsigned n = len;
    for (; n > 64; n -= 64, data += 64) feed(data, 64);
    feed(data, n);
}

void SHA1Done() {
    for (uint32_t& h : shadigest.h) {
        uint8_t be[4];
        put_be<4>(be, h);
        std::memcpy(&h, be, 4);
    }
}

// A negative length hashes the empty message. Beyond SHA1_MAX_BYTES the byte
// count wraps and the digest is not the standard one.
void SHA1Once(const uint8_t* data, int len) {
    SHA1Init();
    for (;; data += 64, len -= 64) {
        SHA1Block(data, static_cast<uint8_t>(len < 64 ? (len < 0 ? 0 : len) : 64));
        if (len < 64) break;
    }
    SHA1Done();
}

const uint8_t* sha1_digest() { return reinterpret_cast<const uint8_t*>(shadigest.h); }

}  // namespace corvane
