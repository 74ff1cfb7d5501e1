// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// QR(16,7,6): the quadratic residue code that protects the 16-bit EMB field.
#include <array>
#include <cstdint>

#include "dmr/gf2_poly.hpp"

namespace corvane {

// x^8 + x^5 + x^4 + x^3 + 1
inline constexpr uint32_t QR1676_GENERATOR = 0x139;

// Remainder of a 15-bit word (7 information bits above 8 zero bits) divided by the generator.
constexpr uint32_t qr1676_remainder(uint32_t value) { return gf2_remainder(value, QR1676_GENERATOR, 8, 15); }

// 16-bit codeword of the 7 information bits CC, PI, LCSS (CC first): the systematic
// (15,7) word followed by its even-parity bit.
constexpr uint32_t qr1676_encode(uint32_t info7) {
    const uint32_t shifted = (info7 & 0x7F) << 8;
    const uint32_t w = shifted | qr1676_remainder(shifted);
    return (w << 1) | even_parity(w);
}

constexpr std::array<uint32_t, 128> make_qr1676_codewords() {
    std::array<uint32_t, 128> table{};
    for (uint32_t d = 0; d < 128; ++d) table[d] = qr1676_encode(d);
    return table;
}

// Entry d is the codeword whose top 7 bits are d.
inline constexpr std::array<uint32_t, 128> QR1676_CODEWORDS = make_qr1676_codewords();

static_assert(QR1676_CODEWORDS[1] == 0x0273);
static_assert(QR1676_CODEWORDS[2] == 0x04E5);
static_assert(QR1676_CODEWORDS[9] == 0x1391);  // CC 1, PI 0, LCSS 1
static_assert(QR1676_CODEWORDS[127] == 0xFE5B);

// 1 when the 16 entries (entry 0 = most significant bit; only an exact 1 counts as a one)
// form a QR(16,7,6) codeword, 0 otherwise.
int QuadResidue1676(const uint8_t* emb16);

}  // namespace corvane
