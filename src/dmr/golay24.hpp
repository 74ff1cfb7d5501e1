// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Golay(23,12) and extended Golay(24,12) encoding, generator 0xC75.
#include <array>
#include <cstdint>

#include "dmr/gf2_poly.hpp"

namespace corvane {

inline constexpr uint32_t GOLAY_GENERATOR = 0xC75;  // x^11+x^10+x^6+x^5+x^4+x^2+1

// Remainder of value (up to 23 bits) divided by the generator: 11 bits.
constexpr uint32_t golay23_remainder(uint32_t value) { return gf2_remainder(value, GOLAY_GENERATOR, 11, 23); }

// 23-bit codeword: 12 data bits in bits 22..11, the check bits below.
constexpr uint32_t golay23_encode(uint32_t data12) {
    const uint32_t shifted = (data12 & 0xFFF) << 11;
    return shifted | golay23_remainder(shifted);
}

// 24-bit codeword: the 23-bit codeword shifted left with an even-parity bit at bit 0.
constexpr uint32_t golay24_encode(uint32_t data12) {
    const uint32_t cw = golay23_encode(data12);
    return (cw << 1) | even_parity(cw);
}

static_assert(golay24_encode(1) == 0x18EB);
static_assert(golay24_encode(2) == 0x293E);
static_assert(golay23_encode(1) == 0xC75 && golay23_encode(2) == 0x149F);

// The code is linear, so a codeword is the XOR of the codewords of its upper and lower six
// data bits: two 64-entry tables instead of twelve row XORs or a 16 KiB table.
constexpr std::array<uint32_t, 64> make_golay24_half_table(unsigned shift) {
    std::array<uint32_t, 64> t{};
    for (uint32_t v = 0; v < 64; ++v) t[v] = golay24_encode(v << shift);
    return t;
}
inline constexpr std::array<uint32_t, 64> GOLAY24_UPPER6 = make_golay24_half_table(6);
inline constexpr std::array<uint32_t, 64> GOLAY24_LOWER6 = make_golay24_half_table(0);

// Same value as golay24_encode, by table.
constexpr uint32_t golay24_codeword(uint32_t data12) {
    return GOLAY24_UPPER6[(data12 >> 6) & 0x3F] ^ GOLAY24_LOWER6[data12 & 0x3F];
}

// Golay(23,12) syndrome of a 23-bit word: its check bits against those recomputed from its
// data bits, which equals the remainder of the whole word divided by the generator.
constexpr uint32_t golay23_syndrome(uint32_t word23) {
    return (word23 ^ (golay24_codeword(word23 >> 11) >> 1)) & 0x7FF;
}

static_assert(golay24_codeword(0x800) == 0x800C75);
static_assert(golay23_syndrome(golay23_encode(0xABC)) == 0);
static_assert(golay23_syndrome(1u << 22) == golay23_remainder(1u << 22));

}  // namespace corvane
