// SPDX-License-Identifier: GPL-2.0-or-later
#include "master/voice_frame.hpp"

namespace corvane {

namespace {

// Where the 72 bits of vocoder frame k sit in the burst: the second frame's
// halves lie on both sides of the 48-bit middle field.
constexpr unsigned fec_bit_position(unsigned k, unsigned i) {
    if (k == 0) return i;
    if (k == 2) return 192 + i;
    return i < 36 ? 72 + i : 156 + (i - 36);
}

}  // namespace

void get_vocoder_fec_frame(std::span<const uint8_t, 264> burst, unsigned k, std::span<uint8_t, 72> fec) {
    if (k > 2) return;
    for (unsigned i = 0; i < 72; ++i) fec[i] = burst[fec_bit_position(k, i)];
}

void put_vocoder_fec_frame(std::span<uint8_t, 264> burst, unsigned k, std::span<const uint8_t, 72> fec) {
    if (k > 2) return;
    for (unsigned i = 0; i < 72; ++i) burst[fec_bit_position(k, i)] = fec[i];
}

void get_middle_field(std::span<const uint8_t, 264> burst, std::span<uint8_t, 48> field) {
    for (unsigned i = 0; i < 48; ++i) field[i] = burst[BURST_MIDDLE_FIELD + i];
}

void put_middle_field(std::span<uint8_t, 264> burst, std::span<const uint8_t, 48> field) {
    for (unsigned i = 0; i < 48; ++i) burst[BURST_MIDDLE_FIELD + i] = field[i];
}

void get_embedded_bits(std::span<const uint8_t, 264> burst, std::span<uint8_t, 32> embedded) {
    for (unsigned i = 0; i < 32; ++i) embedded[i] = burst[BURST_EMBEDDED_BITS + i];
}

void put_embedded_bits(std::span<uint8_t, 264> burst, std::span<const uint8_t, 32> embedded) {
    for (unsigned i = 0; i < 32; ++i) burst[BURST_EMBEDDED_BITS + i] = embedded[i];
}

}  // namespace corvane
