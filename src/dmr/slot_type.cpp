// SPDX-License-Identifier: GPL-2.0-or-later
#include "dmr/slot_type.hpp"

namespace corvane {

// Tries the codewords of all 256 information values against the received word.
int slot_type_decode(uint32_t word, uint8_t& colour_code, uint8_t& data_type) {
    word &= 0xFFFFF;
    for (uint32_t info = 0; info < 256; ++info) {
        const uint32_t cw = slot_type_encode(static_cast<uint8_t>(info >> 4), static_cast<uint8_t>(info & 0xF));
        const int distance = __builtin_popcount(cw ^ word);
        // Codewords differ in at least 7 bits, so no second one can lie within 3.
        if (distance <= 3) {
            colour_code = static_cast<uint8_t>(info >> 4);
            data_type = static_cast<uint8_t>(info & 0xF);
            return distance;
        }
    }
    return -1;
}

}  // namespace corvane
