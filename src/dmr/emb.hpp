// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// EMB field of voice bursts B to F: check it and report which link control fragment follows.
#include <cstdint>

namespace corvane {

// field48: the embedded field of a burst (EMB bits 0..7, 32-bit fragment, EMB bits 8..15).
// Always fills emb16 with the received EMB bits. Returns the LCSS (0..3) when the EMB is a
// QR(16,7,6) codeword; otherwise prints "No voice - maybe data." and returns -1.
int EMBdecode(const uint8_t* field48, uint8_t* emb16);

}  // namespace corvane
