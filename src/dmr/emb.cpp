// SPDX-License-Identifier: GPL-2.0-or-later
#include "dmr/emb.hpp"

#include <cstdio>
#include <cstring>

#include "dmr/bit_array.hpp"
#include "dmr/qr1676.hpp"

namespace corvane {

int EMBdecode(const uint8_t* field48, uint8_t* emb16) {
    // The EMB is split in two halves around the 32-bit fragment (entries 8..39).
    std::memcpy(emb16, field48, 8);
    std::memcpy(emb16 + 8, field48 + 40, 8);
    if (QuadResidue1676(emb16) != 1) {
        std::printf("No voice - maybe data.\r\n");
        return -1;
    }
    return (bit_is_one(emb16[5]) ? 2 : 0) + (bit_is_one(emb16[6]) ? 1 : 0);
}

}  // namespace corvane
