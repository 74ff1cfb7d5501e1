// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Bit placement of the 72-bit AMBE+2 FEC frame (4 x 18 block interleave) and of the two
// orders of the 49-bit vocoder frame.
#include <array>
#include <cstdint>

namespace corvane {

// The frame carries the sequence s = A codeword (24, bit 23 first), whitened B codeword (23)
// and C (25); s[n] sits at position 4*(n mod 18) + n/18. Position p = 4k + j therefore holds
// s[18j + k]: row j of the interleave is the 18-bit run s[18j..18j+17], column k is four
// consecutive positions.
constexpr unsigned ambe_frame_position(unsigned n) { return 4 * (n % 18) + n / 18; }

inline constexpr unsigned AMBE_CODED_BITS = 47;  // s[0..46]: A and B codewords; C follows

// Rows (row j as an 18-bit value, s[18j] its most significant bit) from the three parts.
constexpr std::array<uint32_t, 4> ambe_rows(uint32_t a24, uint32_t b23, uint32_t c25) {
    return {a24 >> 6,                                  // A bits 23..6
            ((a24 & 0x3F) << 12) | (b23 >> 11),        // A bits 5..0, B bits 22..11
            ((b23 & 0x7FF) << 7) | (c25 >> 18),        // B bits 10..0, C bits 24..18
            c25 & 0x3FFFF};                            // C bits 17..0
}
constexpr uint32_t ambe_rows_a24(const std::array<uint32_t, 4>& r) {
    return (r[0] << 6) | (r[1] >> 12);
}
constexpr uint32_t ambe_rows_b23(const std::array<uint32_t, 4>& r) {
    return ((r[1] & 0xFFF) << 11) | (r[2] >> 7);
}
constexpr uint32_t ambe_rows_c25(const std::array<uint32_t, 4>& r) {
    return ((r[2] & 0x7F) << 18) | r[3];
}

// Bit m of a 16-bit value to bit 4m of a 64-bit value, and back.
constexpr uint64_t spread_every_4th(uint64_t x) {
    x &= 0xFFFF;
    x = (x | (x << 24)) & 0x000000FF000000FFULL;
    x = (x | (x << 12)) & 0x000F000F000F000FULL;
    x = (x | (x << 6)) & 0x0303030303030303ULL;
    return (x | (x << 3)) & 0x1111111111111111ULL;
}
constexpr uint32_t gather_every_4th(uint64_t x) {
    x &= 0x1111111111111111ULL;
    x = (x | (x >> 3)) & 0x0303030303030303ULL;
    x = (x | (x >> 6)) & 0x000F000F000F000FULL;
    x = (x | (x >> 12)) & 0x000000FF000000FFULL;
    return static_cast<uint32_t>((x | (x >> 24)) & 0xFFFF);
}

// The packed frame: positions 0..63 in word[0] (position 0 at bit 63), positions 64..71 in
// the low byte of word[1] (position 64 at bit 7).
constexpr std::array<uint64_t, 2> ambe_interleave(const std::array<uint32_t, 4>& rows) {
    uint64_t hi = 0, lo = 0;
    for (unsigned j = 0; j < 4; ++j) {
        hi |= spread_every_4th(rows[j] >> 2) << (3 - j);          // columns 0..15
        lo |= (((rows[j] & 2u) << 3) | (rows[j] & 1u)) << (3 - j);  // columns 16, 17
    }
    return {hi, lo};
}
constexpr std::array<uint32_t, 4> ambe_deinterleave(const std::array<uint64_t, 2>& frame) {
    std::array<uint32_t, 4> rows{};
    for (unsigned j = 0; j < 4; ++j) {
        const uint32_t tail = static_cast<uint32_t>(frame[1] >> (3 - j));
        rows[j] = (gather_every_4th(frame[0] >> (3 - j)) << 2) | ((tail >> 3) & 2u) | (tail & 1u);
    }
    return rows;
}

// Byte masks over the nine 8-entry groups of the frame: 0xFF at the positions of the A and B
// codewords, which the decoder rewrites; the C positions are left alone.
constexpr std::array<uint64_t, 9> make_ambe_coded_position_masks() {
    std::array<uint64_t, 9> m{};
    for (unsigned n = 0; n < AMBE_CODED_BITS; ++n) {
        const unsigned p = ambe_frame_position(n);
        m[p / 8] |= 0xFFULL << (8 * (p % 8));
    }
    return m;
}
inline constexpr std::array<uint64_t, 9> AMBE_CODED_POSITION_MASKS =
    make_ambe_coded_position_masks();

// 49-bit vocoder frame. In the plain order index q holds bit 48 - q of (A << 37 | B << 25 | C).
// The interleaved order keeps the same bit at index AMBE_INTERLEAVED_INDEX[q].
constexpr unsigned ambe_interleaved_index(unsigned q) {
    if (q < 12) return 3 * q;                   // A bit 11-i at 3i
    if (q < 24) {                               // B bit 11-i
        const unsigned i = q - 12;
        if (i < 2) return 3 * i + 36;
        if (i < 6) return 2 * (i - 2) + 41;
        return 3 * i - 17;
    }
    const unsigned i = q - 24;                  // C bit 24-i
    if (i < 8) return 3 * i + 19;
    if (i < 11) return 2 * (i + 13);
    if (i == 11) return 48;
    return 3 * i - 34;
}
constexpr std::array<uint8_t, 49> make_ambe_interleaved_index() {
    std::array<uint8_t, 49> t{};
    for (unsigned q = 0; q < 49; ++q) t[q] = static_cast<uint8_t>(ambe_interleaved_index(q));
    return t;
}
inline constexpr std::array<uint8_t, 49> AMBE_INTERLEAVED_INDEX = make_ambe_interleaved_index();

constexpr bool ambe_interleaved_index_is_permutation() {
    uint64_t seen = 0;
    for (uint8_t i : AMBE_INTERLEAVED_INDEX) seen |= 1ULL << i;
    return seen == (1ULL << 49) - 1;
}
static_assert(ambe_interleaved_index_is_permutation());

}  // namespace corvane
