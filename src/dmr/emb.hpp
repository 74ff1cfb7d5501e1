// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// EMB field of voice bursts B to F: check it and report which link control fragment follows.
#include <cstdint>

#include "dmr/qr1676.hpp"

namespace corvane {

// The 16-bit EMB of colour code (0..15), PI (0, 1) and LCSS (0..3).
constexpr uint16_t emb_codeword(uint8_t colour_code, uint8_t pi, uint8_t lcss) {
    return static_cast<uint16_t>(QR1676_CODEWORDS[((colour_code & 0xFu) << 3) | ((pi & 1u) << 2) | (lcss & 3u)]);
}

// field48: the embedded field of a burst (EMB bits 0..7, 32-bit fragment, EMB bits 8..15).
// Always fills emb16 with the received EMB bits. Returns the LCSS (0..3) when the EMB is a
// QR(16,7,6) codeword; otherwise prints "No voice - maybe data." and returns -1.
int EMBdecode(const uint8_t* field48, uint8_t* emb16);

}  // namespace corvane
