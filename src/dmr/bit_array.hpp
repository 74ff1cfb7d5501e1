// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Bit arrays: one entry per bit, most significant bit of each byte first.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "dmr/bit_array_word.hpp"

namespace corvane {

// Where a bit array is read, an entry counts as a one only if it holds exactly 1.
constexpr bool bit_is_one(uint8_t entry) { return entry == 1; }

// bits[0..count) as a number, entry 0 as its most significant bit (count at most 64).
constexpr uint64_t bits_to_uint(const uint8_t* bits, std::size_t count) {
    uint64_t v = 0;
    for (std::size_t i = 0; i < count; ++i) v = (v << 1) | (bit_is_one(bits[i]) ? 1u : 0u);
    return v;
}

// The count low bits of value into bits[0..count), most significant first.
constexpr void uint_to_bits(uint64_t value, std::size_t count, uint8_t* bits) {
    for (std::size_t i = 0; i < count; ++i) bits[i] = static_cast<uint8_t>((value >> (count - 1 - i)) & 1u);
}

// count bits of bytes, starting at bit first_bit, into bits[0..count).
constexpr void spread_bits(const uint8_t* bytes, std::size_t first_bit, std::size_t count, uint8_t* bits) {
    std::size_t i = 0;
    if (!std::is_constant_evaluated() && first_bit % 8 == 0)  // eight entries per store on the voice path
        for (; i + 8 <= count; i += 8) bit_array_store8(bits + i, bit_array_spread8(bytes[(first_bit + i) / 8]));
    for (; i < count; ++i) {
        const std::size_t n = first_bit + i;
        bits[i] = (bytes[n / 8] >> (7 - n % 8)) & 1u;
    }
}

// bits[0..count) into bytes from bit first_bit on; other bits of the bytes keep their values.
constexpr void pack_bits(const uint8_t* bits, std::size_t count, uint8_t* bytes, std::size_t first_bit) {
    std::size_t i = 0;
    if (!std::is_constant_evaluated() && first_bit % 8 == 0)  // branch-free: random voice bits defeat a branch per bit
        for (; i + 8 <= count; i += 8)
            bytes[(first_bit + i) / 8] = static_cast<uint8_t>(bit_array_pack8(bit_array_load8(bits + i)));
    for (; i < count; ++i) {
        const std::size_t n = first_bit + i;
        const uint8_t mask = static_cast<uint8_t>(0x80u >> (n % 8));
        bytes[n / 8] = static_cast<uint8_t>(bit_is_one(bits[i]) ? bytes[n / 8] | mask : bytes[n / 8] & ~mask);
    }
}

}  // namespace corvane
