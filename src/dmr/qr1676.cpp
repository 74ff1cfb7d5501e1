#include "dmr/qr1676.hpp"

namespace corvane {

int QuadResidue1676(const uint8_t* emb16) {
    uint32_t value = 0;
    for (int k = 0; k < 16; ++k) value = (value << 1) | (emb16[k] == 1 ? 1u : 0u);
    // The table is indexed by the information bits, so the top 7 bits name the only
    // entry that can match.
    return QR1676_CODEWORDS[value >> 9] == value ? 1 : 0;
}

}  // namespace corvane
