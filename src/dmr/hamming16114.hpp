// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Hamming(16,11,4), the row code of the embedded link control block.
#include <array>
#include <cstdint>
#include <initializer_list>

namespace corvane {

namespace hamming16114_detail {
// Mask of the information bits d_i in an 11-bit word with d0 as its most significant bit.
constexpr uint16_t info_mask(std::initializer_list<int> indices) {
    uint16_t mask = 0;
    for (int i : indices) mask |= static_cast<uint16_t>(1u << (10 - i));
    return mask;
}

// One mask per parity bit, row entries 11..15 in that order.
inline constexpr std::array<uint16_t, 5> PARITY_MASKS = {
    info_mask({0, 1, 2, 3, 5, 7, 8}),
    info_mask({1, 2, 3, 4, 6, 8, 9}),
    info_mask({2, 3, 4, 5, 7, 9, 10}),
    info_mask({0, 1, 2, 4, 6, 7, 10}),
    info_mask({0, 2, 5, 6, 8, 9, 10}),
};
}  // namespace hamming16114_detail

// The five parity bits of 11 information bits (d0 = bit 10), entry 11 as bit 4.
constexpr uint8_t hamming16114_parity(uint16_t data11) {
    uint8_t parity = 0;
    for (uint16_t mask : hamming16114_detail::PARITY_MASKS) {
        uint16_t v = data11 & mask;
        uint8_t odd = 0;
        for (; v != 0; v &= static_cast<uint16_t>(v - 1)) odd ^= 1;
        parity = static_cast<uint8_t>((parity << 1) | odd);
    }
    return parity;
}

constexpr std::array<uint8_t, 2048> make_hamming16114_parity_table() {
    std::array<uint8_t, 2048> table{};
    for (uint16_t d = 0; d < 2048; ++d) table[d] = hamming16114_parity(d);
    return table;
}

// Parity bits by information word: one load per row instead of five parity counts.
inline constexpr std::array<uint8_t, 2048> HAMMING16114_PARITY = make_hamming16114_parity_table();

static_assert(HAMMING16114_PARITY[0x400] == 0b10011);  // d0 alone
static_assert(HAMMING16114_PARITY[0x080] == 0b11100);  // d3 alone

// A 16-bit row word, entry 0 as bit 15: 1 when its parity bits match its information bits.
constexpr bool hamming16114_word_ok(uint16_t row) {
    return HAMMING16114_PARITY[row >> 5] == (row & 0x1F);
}

// row16: 16-entry bit array. 1 when entries 11..15 equal the parity of entries 0..10,
// 0 otherwise. Nothing is corrected.
int hamming16114(const uint8_t* row16);

// data11: entries d0..d10; parity5 receives the values of row entries 11..15.
void hamming16114encode(const uint8_t* data11, uint8_t* parity5);

}  // namespace corvane
