#include "dmr/crc5.hpp"

namespace corvane {

uint8_t crcFiveBit(const uint8_t* lc72) {
    uint8_t bytes[9];
    for (int i = 0; i < 9; ++i) {
        uint8_t b = 0;
        for (int j = 0; j < 8; ++j) b = static_cast<uint8_t>((b << 1) | (lc72[8 * i + j] == 1 ? 1u : 0u));
        bytes[i] = b;
    }
    return crcFiveBit_bytes(bytes);
}

}  // namespace corvane
