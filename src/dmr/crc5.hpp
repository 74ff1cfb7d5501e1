// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// 5-bit checksum of the embedded link control: the 9 bytes summed modulo 31.
#include <cstdint>

namespace corvane {

constexpr uint8_t crcFiveBit_bytes(const uint8_t* lc9) {
    unsigned sum = 0;
    for (int i = 0; i < 9; ++i) sum += lc9[i];
    return static_cast<uint8_t>(sum % 31);
}

// lc72: the 72 link control bits (an entry counts as a one only if it is exactly 1).
uint8_t crcFiveBit(const uint8_t* lc72);

}  // namespace corvane
