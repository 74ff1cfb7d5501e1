// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Slot type of a DMR data burst: colour code and data type protected by
// Golay(20,8,7), the extended Golay(24,12) code shortened to 8 information bits.
#include <cstdint>

#include "dmr/golay24.hpp"

namespace corvane {

inline constexpr uint8_t DATA_TYPE_VOICE_LC_HEADER = 1;
inline constexpr uint8_t DATA_TYPE_TERMINATOR_LC = 2;

// The 20-bit slot type word: colour code (4 bits), data type (4 bits), then the
// 12 parity bits. Slot type bit 0 is the word's most significant bit.
constexpr uint32_t slot_type_encode(uint8_t colour_code, uint8_t data_type) {
    const uint32_t info = (static_cast<uint32_t>(colour_code & 0xF) << 4) | (data_type & 0xFu);
    // With 8 information bits the 24-bit codeword's top four bits are zero,
    // so its low 20 bits are the shortened codeword.
    return golay24_encode(info) & 0xFFFFF;
}

// Nearest slot type word to a received one (Golay(20,8,7) corrects up to 3
// bit errors): returns the number of bits corrected (0..3) and sets
// colour_code and data_type, or returns -1 and leaves them alone.
int slot_type_decode(uint32_t word, uint8_t& colour_code, uint8_t& data_type);

}  // namespace corvane
