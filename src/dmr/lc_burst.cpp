// SPDX-License-Identifier: GPL-2.0-or-later
#include "dmr/lc_burst.hpp"

namespace corvane {

// Judges a received burst as full link control: the split feeds the BPTC and slot type decoders,
// and the decoded data type picks the mask for the parity check.
void lc_burst_split(std::span<const uint8_t, 33> burst, std::span<uint8_t, 196> bptc, uint32_t& slot_type_word,
                    uint64_t& sync) {
    const auto bits = burst_spread(burst);
    for (unsigned t = 0; t < 98; ++t) bptc[t] = bits[t];
    // Skips bits 98..165, the sync and the slot type halves around it: t = 98 reads bit 166, t =
    // 195 bit 263.
    for (unsigned t = 98; t < 196; ++t) bptc[t] = bits[166 + (t - 98)];
    slot_type_word = static_cast<uint32_t>((get_bit_field(bits, 98, 10) << 10) | get_bit_field(bits, 156, 10));
    sync = get_bit_field(bits, DMR_SYNC_FIRST_BIT, 48);
}

int decode_lc_burst(std::span<const uint8_t, 33> burst, std::span<uint8_t, 9> lc, uint8_t& colour_code,
                    uint8_t& data_type) {
    std::array<uint8_t, 196> bptc{};
    uint32_t st = 0;
    uint64_t sync = 0;
    lc_burst_split(burst, bptc, st, sync);

    std::array<uint8_t, 96> info{};
    const int bptc_ok = bptc19696_decode(bptc, info);
    std::array<uint8_t, 12> coded{};
    pack_bits(info.data(), 96, coded.data(), 0);
    for (unsigned i = 0; i < 9; ++i) lc[i] = coded[i];

    const bool slot_ok = slot_type_decode(st, colour_code, data_type) >= 0;
    // A failed slot type leaves the caller's data_type here, so slot_ok must hold too.
    const uint8_t mask = rs129_mask(data_type);
    const bool ok = slot_ok && mask != 0 && sync == DMR_DATA_SYNC_BS && bptc_ok == 1 && rs129_check(coded, mask) == 1;
    return ok ? 1 : 0;
}

}  // namespace corvane
