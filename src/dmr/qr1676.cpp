// SPDX-License-Identifier: GPL-2.0-or-later
#include "dmr/qr1676.hpp"

#include "dmr/bit_array.hpp"

namespace corvane {

int QuadResidue1676(const uint8_t* emb16) {
    const auto value = static_cast<uint32_t>(bits_to_uint(emb16, 16));
    // The table is indexed by the information bits, so the top 7 bits name the only
    // entry that can match.
    return QR1676_CODEWORDS[value >> 9] == value ? 1 : 0;
}

}  // namespace corvane
