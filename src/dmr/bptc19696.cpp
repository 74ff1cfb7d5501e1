// SPDX-License-Identifier: GPL-2.0-or-later
#include "dmr/bptc19696.hpp"

namespace corvane {

namespace {

// 13 is the inverse of 181 modulo 196: transmitted bit t came from D[13 t mod 196].
constexpr unsigned deinterleave(unsigned t) { return (t * 13u) % 196u; }
// Entry 4 is sent as bit 136 (724 mod 196), and 13 * 136 = 1768 leaves 4 again.
static_assert(deinterleave(bptc_interleave(4)) == 4 && deinterleave(bptc_interleave(195)) == 195);

bool row_checks(const std::array<uint8_t, 196>& m, unsigned r) {
    const unsigned base = bptc_matrix_index(r, 0);
    const auto p = hamming15113_parity(std::span<const uint8_t, 11>(m.data() + base, 11));
    for (unsigned k = 0; k < 4; ++k)
        if (m[base + 11 + k] != p[k]) return false;
    return true;
}

bool column_checks(const std::array<uint8_t, 196>& m, unsigned c) {
    std::array<uint8_t, 9> e{};
    for (unsigned r = 0; r < 9; ++r) e[r] = m[bptc_matrix_index(r, c)];
    const auto q = hamming1393_parity(e);
    for (unsigned k = 0; k < 4; ++k)
        if (m[bptc_matrix_index(9 + k, c)] != q[k]) return false;
    return true;
}

}  // namespace

int bptc19696_decode(std::span<const uint8_t, 196> transmitted, std::span<uint8_t, 96> info) {
    std::array<uint8_t, 196> m{};
    // Entries become exactly 0 or 1 here, because the checks below compare them with XOR parities.
    for (unsigned t = 0; t < 196; ++t) m[deinterleave(t)] = bit_is_one(transmitted[t]) ? 1 : 0;

    unsigned i = 0;
    // Row 0 gives 8 bits and rows 1..8 give 11 each, 96 in all; info is filled even when the
    // checks then fail.
    for (unsigned r = 0; r < 9; ++r)
        for (unsigned c = r == 0 ? 3 : 0; c < 11; ++c) info[i++] = m[bptc_matrix_index(r, c)];

    bool ok = m[0] == 0 && m[1] == 0 && m[2] == 0 && m[3] == 0;
    // Parity rows 9..12 are checked too: as encoded, each is an XOR of valid rows and so itself a
    // row codeword.
    for (unsigned r = 0; r < BPTC_ROWS; ++r) ok = ok && row_checks(m, r);
    for (unsigned c = 0; c < BPTC_COLUMNS; ++c) ok = ok && column_checks(m, c);
    return ok ? 1 : 0;
}

}  // namespace corvane
