// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Embedded link control: the 9-byte link control of a voice call coded into a 128-bit
// BPTC block (7 Hamming(16,11,4) rows and a column parity row, 5-bit checksum) that travels
// in four 32-bit fragments in voice bursts B to E.
#include <array>
#include <cstdint>
#include <span>

#include "dmr/full_lc.hpp"

namespace corvane {

// Fragments of one block as they arrive in bursts whose EMB was valid. Owned by the
// master voice reader; never shared.
struct EmbeddedLcCollector {
    std::array<uint8_t, 128> rawLC{};  // fragment k at entries 32k..32k+31
    int currentState = -1;             // 1..3 while collecting, 0 after a closed block
};

// Codes control bytes, destination and source (3 bytes each) into the 128 transmitted bits,
// fragment k being out128[32k..32k+31].
void encode_MultiBlockEmbeddedLC(const uint8_t* ctrl3, const uint8_t* dest3, const uint8_t* src3,
                                 uint8_t* out128);

// The 128 transmitted bits of a full LC (control bytes, destination, source).
inline std::array<uint8_t, 128> embedded_lc_block(std::span<const uint8_t, 9> lc) {
    std::array<uint8_t, 128> out{};
    encode_MultiBlockEmbeddedLC(lc.data(), lc.data() + LC_DESTINATION, lc.data() + LC_SOURCE, out.data());
    return out;
}

enum class EmbeddedLcCheck : uint8_t { ok, first_row_failed, row_failed, checksum_failed };

// Checks the 128 received bits (rawLC, transmission order) without a line:
// ok and the 9 LC bytes in lc when every row and the checksum pass (only a
// wrong first bit of row 0 is repaired, to 0); on row_failed lc[0] is the row.
EmbeddedLcCheck check_embedded_lc(const uint8_t* rawLC, std::array<uint8_t, 9>& lc);

// Checks the 128 received bits (rawLC, transmission order). Returns 1 and writes the three
// outputs when every row and the checksum pass; otherwise prints why and returns 0, leaving
// the outputs untouched. Only a wrong first bit of row 0 is repaired (to 0).
int decode_MultiBlockEmbeddedLC(const uint8_t* rawLC, uint8_t* ctrl3, uint8_t* dest3, uint8_t* src3);

// Collects one 32-entry fragment by the LCSS of its burst. Returns 1 when a block was
// completed and decoded (outputs written), 0 when a completed block failed (outputs
// untouched), 2 otherwise.
int addData(EmbeddedLcCollector& collector, const uint8_t* frag32, int lcss, uint8_t* ctrl3,
            uint8_t* dest3, uint8_t* src3);

// Logs a single-fragment (LCSS 0) payload unless it is all zero.
void processSingleBlockEmbeddedLC(const uint8_t* frag32);

}  // namespace corvane
