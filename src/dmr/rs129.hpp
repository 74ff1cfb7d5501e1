// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Reed-Solomon(12,9) over GF(256) protecting the 72-bit full link control
// of the voice LC header and the terminator with LC.
#include <array>
#include <cstdint>
#include <span>

namespace corvane {

inline constexpr uint16_t GF256_POLY = 0x11D;  // x^8 + x^4 + x^3 + x^2 + 1
inline constexpr uint8_t GF256_ALPHA = 0x02;

// Parity masks, exclusive-ored onto codeword bytes 9..11 by data type.
inline constexpr uint8_t RS129_MASK_VOICE_LC_HEADER = 0x96;
inline constexpr uint8_t RS129_MASK_TERMINATOR_LC = 0x99;

constexpr uint8_t gf256_mul(uint8_t a, uint8_t b) {
    unsigned acc = 0;
    unsigned x = a;
    for (; b != 0; b >>= 1) {
        if (b & 1u) acc ^= x;
        x <<= 1;
        if (x & 0x100u) x ^= GF256_POLY;
    }
    return static_cast<uint8_t>(acc);
}

constexpr uint8_t gf256_pow(uint8_t a, unsigned n) {
    uint8_t r = 1;
    while (n-- > 0) r = gf256_mul(r, a);
    return r;
}

// Coefficients of x^2, x^1, x^0 of the monic g(x) = (x + a)(x + a^2)(x + a^3).
constexpr std::array<uint8_t, 3> rs129_generator() {
    std::array<uint8_t, 4> g{1, 0, 0, 0};  // g[i] is the coefficient of x^i
    for (unsigned root = 1; root <= 3; ++root) {
        const uint8_t r = gf256_pow(GF256_ALPHA, root);
        for (unsigned i = root; i > 0; --i) g[i] = static_cast<uint8_t>(g[i - 1] ^ gf256_mul(g[i], r));
        g[0] = gf256_mul(g[0], r);
    }
    return {g[2], g[1], g[0]};
}

inline constexpr std::array<uint8_t, 3> RS129_GENERATOR = rs129_generator();

// Unmasked parity r2 r1 r0: the remainder of M(x)*x^3 / g(x), byte 0 the
// highest coefficient of M.
constexpr std::array<uint8_t, 3> rs129_parity(std::span<const uint8_t, 9> msg) {
    uint8_t r2 = 0, r1 = 0, r0 = 0;
    for (const uint8_t m : msg) {
        const uint8_t f = m ^ r2;
        r2 = r1 ^ gf256_mul(f, RS129_GENERATOR[0]);
        r1 = r0 ^ gf256_mul(f, RS129_GENERATOR[1]);
        r0 = gf256_mul(f, RS129_GENERATOR[2]);
    }
    return {r2, r1, r0};
}

// The 12 coded bytes: the message followed by its parity exclusive-ored with mask.
constexpr std::array<uint8_t, 12> rs129_encode(std::span<const uint8_t, 9> msg, uint8_t mask) {
    std::array<uint8_t, 12> cw{};
    for (unsigned i = 0; i < 9; ++i) cw[i] = msg[i];
    const auto parity = rs129_parity(msg);
    for (unsigned i = 0; i < 3; ++i) cw[9 + i] = parity[i] ^ mask;
    return cw;
}

// Mask for a slot-type data type (1 voice LC header, 2 terminator with LC); 0 for others.
constexpr uint8_t rs129_mask(uint8_t data_type) {
    return data_type == 1 ? RS129_MASK_VOICE_LC_HEADER
         : data_type == 2 ? RS129_MASK_TERMINATOR_LC
                          : 0;
}

// 1 when the 12 bytes, with mask removed from bytes 9..11, are a codeword
// (all three syndromes zero), 0 otherwise. Detects errors, corrects none.
int rs129_check(std::span<const uint8_t, 12> coded, uint8_t mask);

}  // namespace corvane
