// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Full link control data bursts (voice LC header, terminator with LC):
// LC -> Reed-Solomon(12,9) with the data type's mask -> BPTC(196,96) ->
// interleave, around the slot type and the BS-sourced data sync.
#include <array>
#include <cstdint>
#include <span>
#include "core/byte_order.hpp"
#include "dmr/bit_array.hpp"

#include "dmr/bptc19696.hpp"
#include "dmr/full_lc.hpp"
#include "dmr/rs129.hpp"
#include "dmr/slot_type.hpp"

namespace corvane {

inline constexpr uint64_t DMR_DATA_SYNC_BS = 0xDFF57D75DF5DULL;

inline constexpr unsigned DMR_BURST_BYTES = 33;
inline constexpr unsigned DMR_BURST_BITS = 264;
inline constexpr unsigned DMR_SYNC_FIRST_BIT = 108;  // the 48-bit middle field 108..155

// Burst bytes to a bit array, most significant bit first, and back; on packing
// an entry counts as a one only if it holds exactly 1.
constexpr std::array<uint8_t, 264> burst_spread(std::span<const uint8_t, 33> bytes) {
    std::array<uint8_t, 264> bits{};
    spread_bits(bytes.data(), 0, 264, bits.data());
    return bits;
}

constexpr std::array<uint8_t, 33> burst_pack(std::span<const uint8_t, 264> bits) {
    std::array<uint8_t, 33> bytes{};
    pack_bits(bits.data(), 264, bytes.data(), 0);
    return bytes;
}

// The n low bits of value into bits[first..first+n-1], most significant first.
constexpr void put_bit_field(std::span<uint8_t, 264> bits, unsigned first, uint64_t value, unsigned n) {
    uint_to_bits(value, n, bits.data() + first);
}

constexpr uint64_t get_bit_field(std::span<const uint8_t, 264> bits, unsigned first, unsigned n) {
    return bits_to_uint(bits.data() + first, n);
}

// The 264 bits of a full-LC data burst for colour code and data type 1 or 2.
constexpr std::array<uint8_t, 264> lc_burst_bits(std::span<const uint8_t, 9> lc, uint8_t colour_code,
                                                 uint8_t data_type) {
    const auto coded = rs129_encode(lc, rs129_mask(data_type));
    std::array<uint8_t, 96> info{};
    spread_bits(coded.data(), 0, 96, info.data());
    const auto tx = bptc19696_encode(info);

    std::array<uint8_t, 264> bits{};
    for (unsigned t = 0; t < 98; ++t) bits[t] = tx[t];
    for (unsigned t = 98; t < 196; ++t) bits[166 + (t - 98)] = tx[t];
    const uint32_t st = slot_type_encode(colour_code, data_type);
    put_bit_field(bits, 98, st >> 10, 10);
    put_bit_field(bits, DMR_SYNC_FIRST_BIT, DMR_DATA_SYNC_BS, 48);
    put_bit_field(bits, 156, st & 0x3FF, 10);
    return bits;
}

constexpr std::array<uint8_t, 33> build_lc_burst(std::span<const uint8_t, 9> lc, uint8_t colour_code,
                                                 uint8_t data_type) {
    return burst_pack(lc_burst_bits(lc, colour_code, data_type));
}

// Takes a data burst apart: the 196 BPTC transmitted bits, the 20-bit slot
// type word and the 48-bit sync.
void lc_burst_split(std::span<const uint8_t, 33> burst, std::span<uint8_t, 196> bptc, uint32_t& slot_type_word,
                    uint64_t& sync);

// Decodes a full-LC data burst into lc, colour_code and data_type. Returns 1
// when the slot type decodes, the sync is the data sync, every BPTC row and
// column checks and the RS parity checks with the mask of the decoded data
// type; otherwise 0 (the outputs then hold whatever was read).
int decode_lc_burst(std::span<const uint8_t, 33> burst, std::span<uint8_t, 9> lc, uint8_t& colour_code,
                    uint8_t& data_type);

}  // namespace corvane
