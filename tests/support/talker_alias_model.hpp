// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The tests' own talker alias encoder, written from the air-interface layout
// (ETSI TS 102 361-2, 7.2.18/7.2.19) bit by bit, apart from the daemon's
// decoder: the header's data bits 0..1 the format, 2..6 the length, then the
// text; 7-bit characters from data bit 7 on, octets from data bit 8 on.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace corvane::test {

using TaLc = std::array<uint8_t, 9>;
using TaLcs = std::array<TaLc, 4>;  // the header (FLCO 4), blocks 1..3 (FLCO 5..7)

// `units`: 7-bit characters, or the octets of the 8- and 16-bit formats, as
// many as fit; `length` goes into the length field as it is (masked to 5 bits).
inline TaLcs encode_talker_alias(unsigned format, const std::vector<uint8_t>& units, unsigned length) {
    std::vector<bool> bits(4 * 56, false);
    auto put = [&](std::size_t at, unsigned value, unsigned width) {
        for (unsigned i = 0; i < width; ++i)
            if (at + i < bits.size()) bits[at + i] = ((value >> (width - 1 - i)) & 1) != 0;
    };
    put(0, format & 3, 2);
    put(2, length & 0x1F, 5);
    const unsigned width = format == 0 ? 7 : 8;
    const std::size_t first = format == 0 ? 7 : 8;
    for (std::size_t i = 0; i < units.size() && first + width * (i + 1) <= bits.size(); ++i)
        put(first + width * i, units[i], width);
    TaLcs lcs{};
    for (std::size_t k = 0; k < 4; ++k) {
        lcs[k][0] = static_cast<uint8_t>(4 + k);
        for (std::size_t byte = 0; byte < 7; ++byte)
            for (std::size_t b = 0; b < 8; ++b)
                if (bits[56 * k + 8 * byte + b]) lcs[k][2 + byte] |= static_cast<uint8_t>(0x80 >> b);
    }
    return lcs;
}

inline std::vector<uint8_t> ta_bytes(std::string_view s) { return {s.begin(), s.end()}; }

inline std::vector<uint8_t> ta_utf16be(std::u16string_view s) {
    std::vector<uint8_t> out;
    for (char16_t u : s) {
        out.push_back(static_cast<uint8_t>(u >> 8));
        out.push_back(static_cast<uint8_t>(u & 0xFF));
    }
    return out;
}

}  // namespace corvane::test
