#include "dmr/hamming16114.hpp"

namespace corvane {

namespace {
uint16_t pack_bits(const uint8_t* bits, int count) {
    uint16_t value = 0;
    for (int k = 0; k < count; ++k) value = static_cast<uint16_t>((value << 1) | (bits[k] == 1 ? 1u : 0u));
    return value;
}
}  // namespace

int hamming16114(const uint8_t* row16) {
    return hamming16114_word_ok(pack_bits(row16, 16)) ? 1 : 0;
}

void hamming16114encode(const uint8_t* data11, uint8_t* parity5) {
    const uint8_t parity = HAMMING16114_PARITY[pack_bits(data11, 11)];
    for (int k = 0; k < 5; ++k) parity5[k] = (parity >> (4 - k)) & 1u;
}

}  // namespace corvane
