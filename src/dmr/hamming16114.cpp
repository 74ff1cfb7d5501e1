// SPDX-License-Identifier: GPL-2.0-or-later
#include "dmr/hamming16114.hpp"

#include "dmr/bit_array.hpp"

namespace corvane {

int hamming16114(const uint8_t* row16) {
    // Entry 0 becomes bit 15, which leaves the parity entries in the low five bits.
    return hamming16114_word_ok(static_cast<uint16_t>(bits_to_uint(row16, 16))) ? 1 : 0;
}

void hamming16114encode(const uint8_t* data11, uint8_t* parity5) {
    // d0 alone gives index 0x400 and parity5 = 1, 0, 0, 1, 1.
    uint_to_bits(HAMMING16114_PARITY[bits_to_uint(data11, 11)], 5, parity5);
}

}  // namespace corvane
