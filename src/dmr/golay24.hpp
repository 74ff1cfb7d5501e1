#pragma once
// Golay(23,12) and extended Golay(24,12) encoding, generator 0xC75.
#include <cstdint>

namespace corvane {

inline constexpr uint32_t GOLAY_GENERATOR = 0xC75;  // x^11+x^10+x^6+x^5+x^4+x^2+1

// Remainder of value (up to 23 bits) divided by the generator: 11 bits.
constexpr uint32_t golay23_remainder(uint32_t value) {
    for (int bit = 22; bit >= 11; --bit)
        if (value & (1u << bit)) value ^= GOLAY_GENERATOR << (bit - 11);
    return value & 0x7FF;
}

// 23-bit codeword: 12 data bits in bits 22..11, the check bits below.
constexpr uint32_t golay23_encode(uint32_t data12) {
    const uint32_t shifted = (data12 & 0xFFF) << 11;
    return shifted | golay23_remainder(shifted);
}

// 24-bit codeword: the 23-bit codeword shifted left with an even-parity bit at bit 0.
constexpr uint32_t golay24_encode(uint32_t data12) {
    const uint32_t cw = golay23_encode(data12);
    return (cw << 1) | (static_cast<uint32_t>(__builtin_popcount(cw)) & 1u);
}

static_assert(golay24_encode(1) == 0x18EB);
static_assert(golay24_encode(2) == 0x293E);
static_assert(golay23_encode(1) == 0xC75 && golay23_encode(2) == 0x149F);

}  // namespace corvane
