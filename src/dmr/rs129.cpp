// SPDX-License-Identifier: GPL-2.0-or-later
#include "dmr/rs129.hpp"

namespace corvane {

// Evaluating the codeword at the roots of g(x) is independent of the
// division used to encode, so the check does not inherit an encoder fault.
int rs129_check(std::span<const uint8_t, 12> coded, uint8_t mask) {
    for (unsigned root = 1; root <= 3; ++root) {
        const uint8_t x = gf256_pow(GF256_ALPHA, root);
        uint8_t s = 0;
        for (unsigned i = 0; i < 12; ++i) {
            const uint8_t c = i >= 9 ? static_cast<uint8_t>(coded[i] ^ mask) : coded[i];
            s = static_cast<uint8_t>(gf256_mul(s, x) ^ c);
        }
        if (s != 0) return 0;
    }
    return 1;
}

}  // namespace corvane
