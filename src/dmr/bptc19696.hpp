// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// BPTC(196,96) block product code of DMR data bursts: a 13 x 15 matrix of
// Hamming(15,11,3) rows and Hamming(13,9,3) columns, sent interleaved.
// Bits are bit arrays: one bit per entry, 0 or 1.
#include <array>
#include <cstdint>
#include <span>

#include "dmr/bit_array.hpp"

namespace corvane {

inline constexpr unsigned BPTC_INFO_BITS = 96;
inline constexpr unsigned BPTC_CODED_BITS = 196;
inline constexpr unsigned BPTC_ROWS = 13;
inline constexpr unsigned BPTC_COLUMNS = 15;

// Matrix entry D[a] is sent as transmitted bit bptc_interleave(a).
constexpr unsigned bptc_interleave(unsigned a) { return (a * 181u) % 196u; }

// Matrix index of (row, column); index 0 is the reserved bit outside the rows.
constexpr unsigned bptc_matrix_index(unsigned row, unsigned column) { return 1 + 15 * row + column; }

// Parity columns 11..14 of a row from its data columns 0..10.
constexpr std::array<uint8_t, 4> hamming15113_parity(std::span<const uint8_t, 11> d) {
    return {
        static_cast<uint8_t>(d[0] ^ d[1] ^ d[2] ^ d[3] ^ d[5] ^ d[7] ^ d[8]),
        static_cast<uint8_t>(d[1] ^ d[2] ^ d[3] ^ d[4] ^ d[6] ^ d[8] ^ d[9]),
        static_cast<uint8_t>(d[2] ^ d[3] ^ d[4] ^ d[5] ^ d[7] ^ d[9] ^ d[10]),
        static_cast<uint8_t>(d[0] ^ d[1] ^ d[2] ^ d[4] ^ d[6] ^ d[7] ^ d[10]),
    };
}

// Parity rows 9..12 of a column from its entries in rows 0..8.
constexpr std::array<uint8_t, 4> hamming1393_parity(std::span<const uint8_t, 9> e) {
    return {
        static_cast<uint8_t>(e[0] ^ e[1] ^ e[3] ^ e[5] ^ e[6]),
        static_cast<uint8_t>(e[0] ^ e[1] ^ e[2] ^ e[4] ^ e[6] ^ e[7]),
        static_cast<uint8_t>(e[0] ^ e[1] ^ e[2] ^ e[3] ^ e[5] ^ e[7] ^ e[8]),
        static_cast<uint8_t>(e[0] ^ e[2] ^ e[4] ^ e[5] ^ e[8]),
    };
}

// The 196-entry matrix D (not interleaved) holding the 96 info bits and all parity.
constexpr std::array<uint8_t, 196> bptc19696_matrix(std::span<const uint8_t, 96> info) {
    std::array<uint8_t, 196> m{};
    // Row 0 starts after three reserved columns; rows 1..8 hold 11 info bits each.
    for (unsigned i = 0; i < 96; ++i) m[4 + i + 4 * ((i + 3) / 11)] = bit_is_one(info[i]) ? 1 : 0;
    for (unsigned r = 0; r < 9; ++r) {
        const unsigned base = bptc_matrix_index(r, 0);
        const auto p = hamming15113_parity(std::span<const uint8_t, 11>(m.data() + base, 11));
        for (unsigned k = 0; k < 4; ++k) m[base + 11 + k] = p[k];
    }
    for (unsigned c = 0; c < 15; ++c) {
        std::array<uint8_t, 9> e{};
        for (unsigned r = 0; r < 9; ++r) e[r] = m[bptc_matrix_index(r, c)];
        const auto q = hamming1393_parity(e);
        for (unsigned k = 0; k < 4; ++k) m[bptc_matrix_index(9 + k, c)] = q[k];
    }
    return m;
}

// The 196 transmitted bits for 96 info bits.
constexpr std::array<uint8_t, 196> bptc19696_encode(std::span<const uint8_t, 96> info) {
    const auto m = bptc19696_matrix(info);
    std::array<uint8_t, 196> tx{};
    for (unsigned a = 0; a < 196; ++a) tx[bptc_interleave(a)] = m[a];
    return tx;
}

// De-interleaves the 196 transmitted bits into info; returns 1 when every row
// and column code checks and the reserved bits are 0, else 0. Corrects nothing.
int bptc19696_decode(std::span<const uint8_t, 196> transmitted, std::span<uint8_t, 96> info);

}  // namespace corvane
