#pragma once
// Bit arrays: one entry per bit, most significant bit of each byte first. A
// bit array entry counts as a one only if it holds exactly 1.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "dmr/bit_array_word.hpp"

namespace corvane {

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
        bytes[n / 8] = static_cast<uint8_t>(bits[i] == 1 ? bytes[n / 8] | mask : bytes[n / 8] & ~mask);
    }
}

}  // namespace corvane
