// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// AMBE+2 voice frame FEC: 49-bit vocoder frames to and from 72-bit DMR FEC frames.
// A (12 bits) is sent as a Golay(24,12) codeword, B (12 bits) as a Golay(23,12) codeword
// whitened with a mask seeded from A, C (25 bits) unprotected; all 72 bits are interleaved.
#include <array>
#include <cstdint>

namespace corvane {

// Bit order argument: 1 selects the interleaved 49-bit order, anything else the plain order.
inline constexpr uint8_t AMBE_ORDER_INTERLEAVED = 1;
inline constexpr uint8_t AMBE_ORDER_PLAIN = 2;

// Fills the syndrome table; must run once before the first decode, before threads start.
void init_Golay_23_12();

// 11-bit Golay(23,12) syndrome of the low 23 bits of word.
void Syndromberechnung(uint32_t word, uint16_t* syndrome);

// Writes all 72 entries of out72 from the 49 entries of in49.
void codiere_AMBEplus2_33(uint8_t* out72, uint8_t order, const uint8_t* in49);

// Corrects frame72 in place and writes the 49 bits to out49. errA is 0..3, errB 0..3;
// errA 4 and errB 3 mean A was beyond repair, and then neither frame72 nor out49 is written.
void decodiere_AMBEplus2_33(uint8_t* frame72, uint8_t* errA, uint8_t* errB, uint8_t order,
                            uint8_t* out49);

// Read-only view of the syndrome table (error pattern per syndrome), for checks.
const std::array<uint32_t, 2048>& golay23_error_pattern_table();

}  // namespace corvane
