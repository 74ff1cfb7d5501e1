// SPDX-License-Identifier: GPL-2.0-or-later
#include "dmr/crc5.hpp"

#include "dmr/bit_array.hpp"

namespace corvane {

uint8_t crcFiveBit(const uint8_t* lc72) {
    uint8_t bytes[9] = {};
    // The 72 entries fill all nine bytes, entry 0 landing in bit 7 of byte 0.
    pack_bits(lc72, 72, bytes, 0);
    return crcFiveBit_bytes(bytes);
}

}  // namespace corvane
