// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Binary polynomial arithmetic for the systematic cyclic codes (Golay, QR).
#include <bit>
#include <cstdint>

namespace corvane {

// Remainder of value (bits below `width`) divided by generator, a polynomial of
// the given degree whose x^degree bit is set.
constexpr uint32_t gf2_remainder(uint32_t value, uint32_t generator, int degree, int width) {
    for (int bit = width - 1; bit >= degree; --bit)
        if (value & (1u << bit)) value ^= generator << (bit - degree);
    return value & ((1u << degree) - 1);
}

// Even-parity bit of v.
constexpr uint32_t even_parity(uint32_t v) { return static_cast<uint32_t>(std::popcount(v)) & 1u; }

}  // namespace corvane
