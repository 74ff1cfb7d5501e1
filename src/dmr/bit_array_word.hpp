// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Word-at-a-time conversion between bit arrays (one entry per bit, most significant first) and
// packed bytes: eight entries per 64-bit load or store instead of eight byte operations.
#include <bit>
#include <cstdint>
#include <cstring>

namespace corvane {

// Eight entries as one integer with entry i in bits 8i..8i+7, whatever the host byte order.
inline uint64_t bit_array_load8(const uint8_t* entries) {
    uint64_t v;
    std::memcpy(&v, entries, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

inline void bit_array_store8(uint8_t* entries, uint64_t v) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    std::memcpy(entries, &v, sizeof v);
}

// Packs eight loaded entries into a byte, entry 0 as its most significant bit. An entry counts
// as a one only if it holds exactly 1.
constexpr uint32_t bit_array_pack8(uint64_t v) {
    constexpr uint64_t LOW7 = 0x7F7F7F7F7F7F7F7FULL;
    const uint64_t t = v ^ 0x0101010101010101ULL;        // zero byte where the entry is 1
    const uint64_t nonzero = ((t & LOW7) + LOW7) | t;      // bit 7 set where t's byte is not 0
    const uint64_t ones = (~nonzero & ~LOW7) >> 7;         // 0x01 where the entry is 1
    // Byte i moves to bit 63 - i; all partial products fall on distinct bits, so no carries.
    return static_cast<uint32_t>((ones * 0x8040201008040201ULL) >> 56);
}

// Spreads a byte into eight entries of 0 or 1, its most significant bit to entry 0.
constexpr uint64_t bit_array_spread8(uint32_t byte) {
    const uint64_t selected = ((byte & 0xFFu) * 0x0101010101010101ULL) & 0x0102040810204080ULL;
    return ((selected + 0x7F7F7F7F7F7F7F7FULL) >> 7) & 0x0101010101010101ULL;
}

static_assert(bit_array_pack8(0x0100000000000001ULL) == 0x81);
static_assert(bit_array_pack8(0x0202020202020202ULL) == 0x00);
static_assert(bit_array_spread8(0x81) == 0x0100000000000001ULL);

}  // namespace corvane
