// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Pseudo-noise whitening of the second AMBE+2 Golay codeword, seeded from the first 12 bits.
#include <array>
#include <cstdint>

namespace corvane {

// The defining recurrence: p0 = 16*A, p_i = 173*p_{i-1} + 13849 (mod 2^16); mask bit 23-i is
// bit 15 of p_i, i = 1..23.
constexpr uint32_t ambe_pn_mask_rule(uint32_t a12) {
    uint32_t p = 16u * (a12 & 0xFFF);
    uint32_t mask = 0;
    for (int i = 1; i <= 23; ++i) {
        p = (173u * p + 13849u) & 0xFFFF;
        mask |= ((p >> 15) & 1u) << (23 - i);
    }
    return mask;
}

constexpr std::array<uint32_t, 4096> make_ambe_pn_mask_table() {
    std::array<uint32_t, 4096> t{};
    for (uint32_t a = 0; a < 4096; ++a) t[a] = ambe_pn_mask_rule(a);
    return t;
}
inline constexpr std::array<uint32_t, 4096> AMBE_PN_MASKS = make_ambe_pn_mask_table();

constexpr uint32_t ambe_pn_mask(uint32_t a12) { return AMBE_PN_MASKS[a12 & 0xFFF]; }

static_assert(ambe_pn_mask_rule(0) == 0x216623);

}  // namespace corvane
