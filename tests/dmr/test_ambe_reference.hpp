// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Bit-by-bit model of the AMBE+2 FEC frame, written straight from the coding rules, for
// checking the word-level implementation. Slow on purpose: no tables except the syndrome one.
#include <array>
#include <cstdint>

namespace corvane::ambe_ref {

// Interleaved 49-bit order: index of A bit 11-i, B bit 11-i, C bit 24-i.
inline constexpr std::array<unsigned, 12> A_INDEX = {0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33};
// The index run carries on from A_INDEX's 33 with 36 and 39, steps by two to 47 and restarts at 1;
// C_INDEX goes on from 16 with 19. Together the three tables name 0 to 48 once each, so join fills
// all 49 entries.
inline constexpr std::array<unsigned, 12> B_INDEX = {36, 39, 41, 43, 45, 47, 1, 4, 7, 10, 13, 16};
inline constexpr std::array<unsigned, 25> C_INDEX = {19, 22, 25, 28, 31, 34, 37, 40, 42,
                                                     44, 46, 48, 2,  5,  8,  11, 14, 17,
                                                     20, 23, 26, 29, 32, 35, 38};

// Maps 0 to 71 one to one onto the frame in steps of four: 17 lands at 68, 18 wraps to 1 and 71
// stays at 71.
inline unsigned position(unsigned n) { return 4 * (n % 18) + n / 18; }

// Frame positions of A codeword bit b (23..0), whitened B codeword bit b (22..0), C bit b (24..0).
inline unsigned a_position(unsigned b) { return position(23 - b); }
inline unsigned b_position(unsigned b) { return position(24 + 22 - b); }
inline unsigned c_position(unsigned b) { return position(47 + 24 - b); }

inline uint32_t remainder(uint32_t v) {  // v of up to 23 bits modulo x^11+x^10+x^6+x^5+x^4+x^2+1
    // Working downwards matters: each XOR clears the current bit and changes only lower ones, so
    // the result ends up below 2^11.
    for (int bit = 22; bit >= 11; --bit)
        if ((v >> bit) & 1) v ^= 0xC75u << (bit - 11);
    return v;
}
inline uint32_t golay23(uint32_t d) { return (d << 11) | remainder(d << 11); }
// The parity bit goes in at bit 0 and pushes the data up to bits 23..12: d = 1 gives 0xC75, which
// has seven ones, hence 0x18EB.
inline uint32_t golay24(uint32_t d) {
    const uint32_t cw = golay23(d);
    uint32_t parity = 0;
    for (int i = 0; i < 23; ++i) parity ^= (cw >> i) & 1;
    return (cw << 1) | parity;
}

inline uint32_t pn_mask(uint32_t a) {
    // For a = 0 the first value is 13849, top bit clear, so bit 22 stays 0; the second is 50430
    // and sets bit 21.
    uint32_t p = 16 * a, mask = 0;
    for (int i = 1; i <= 23; ++i) {
        p = (173 * p + 13849) % 65536;
        if (p & 0x8000) mask |= 1u << (23 - i);
    }
    return mask;
}

inline uint16_t syndrome(uint32_t word) {
    uint16_t s = 0;
    for (int n = 22; n >= 0; --n) {
        s = static_cast<uint16_t>((s << 1) | ((word >> n) & 1));
        if (s & 0x800) s ^= 0xC75;
    }
    return s & 0x7FF;
}

// The 23 single, 253 double and 1771 triple flips have distinct syndromes and, with entry 0 left
// at 0 for a codeword, fill all 2048 entries.
inline std::array<uint32_t, 2048> syndrome_table() {
    std::array<uint32_t, 2048> t{};
    for (int i = 0; i < 23; ++i) t[syndrome(1u << i)] = 1u << i;
    for (int i = 0; i < 23; ++i)
        for (int j = i + 1; j < 23; ++j) t[syndrome((1u << i) | (1u << j))] = (1u << i) | (1u << j);
    for (int i = 0; i < 23; ++i)
        for (int j = i + 1; j < 23; ++j)
            for (int k = j + 1; k < 23; ++k) {
                const uint32_t p = (1u << i) | (1u << j) | (1u << k);
                t[syndrome(p)] = p;
            }
    return t;
}

inline void split(const uint8_t* in49, uint8_t order, uint32_t& a, uint32_t& b, uint32_t& c) {
    a = b = c = 0;
    for (unsigned i = 0; i < 12; ++i) {
        a |= uint32_t(in49[order == 1 ? A_INDEX[i] : i] == 1) << (11 - i);
        b |= uint32_t(in49[order == 1 ? B_INDEX[i] : 12 + i] == 1) << (11 - i);
    }
    for (unsigned i = 0; i < 25; ++i)
        c |= uint32_t(in49[order == 1 ? C_INDEX[i] : 24 + i] == 1) << (24 - i);
}

inline void join(uint8_t* out49, uint8_t order, uint32_t a, uint32_t b, uint32_t c) {
    for (unsigned i = 0; i < 12; ++i) {
        out49[order == 1 ? A_INDEX[i] : i] = (a >> (11 - i)) & 1;
        out49[order == 1 ? B_INDEX[i] : 12 + i] = (b >> (11 - i)) & 1;
    }
    for (unsigned i = 0; i < 25; ++i) out49[order == 1 ? C_INDEX[i] : 24 + i] = (c >> (24 - i)) & 1;
}

inline void encode(uint8_t* out72, uint8_t order, const uint8_t* in49) {
    uint32_t a, b, c;
    split(in49, order, a, b, c);
    // The mask comes from A's data bits, so B can be unwhitened only once A has been recovered.
    const uint32_t a24 = golay24(a), b23 = golay23(b) ^ pn_mask(a);
    for (unsigned bit = 0; bit < 24; ++bit) out72[a_position(bit)] = (a24 >> bit) & 1;
    for (unsigned bit = 0; bit < 23; ++bit) out72[b_position(bit)] = (b23 >> bit) & 1;
    for (unsigned bit = 0; bit < 25; ++bit) out72[c_position(bit)] = (c >> bit) & 1;
}

inline void decode(const std::array<uint32_t, 2048>& table, uint8_t* frame72, uint8_t* err_a,
                   uint8_t* err_b, uint8_t order, uint8_t* out49) {
    uint32_t a24 = 0, b23 = 0, c = 0;
    for (unsigned bit = 0; bit < 24; ++bit) a24 |= uint32_t(frame72[a_position(bit)] == 1) << bit;
    for (unsigned bit = 0; bit < 23; ++bit) b23 |= uint32_t(frame72[b_position(bit)] == 1) << bit;
    for (unsigned bit = 0; bit < 25; ++bit) c |= uint32_t(frame72[c_position(bit)] == 1) << bit;

    *err_a = 0;
    // The shift drops the parity bit, which the table does not cover.
    const uint32_t pa = table[syndrome(a24 >> 1)];
    uint32_t parity = 0;
    for (unsigned i = 0; i < 23; ++i) {
        if ((pa >> i) & 1) {
            ++*err_a;
            a24 ^= 1u << (i + 1);
        }
        if ((a24 >> (i + 1)) & 1) parity ^= 1;
    }
    // Four flips in A show up as three corrections with a parity that disagrees; returning here
    // leaves frame72 and out49 unwritten.
    if (*err_a == 3 && parity != (a24 & 1)) {
        *err_a = 4;
        *err_b = 3;
        return;
    }
    // With fewer than three corrections a disagreeing parity bit is simply replaced and not
    // counted.
    a24 = (a24 & ~1u) | parity;
    for (unsigned bit = 0; bit < 24; ++bit) frame72[a_position(bit)] = (a24 >> bit) & 1;
    const uint32_t a = a24 >> 12, mask = pn_mask(a);

    b23 ^= mask;
    *err_b = 0;
    // B has no parity bit to check against, so more than three flips are taken for a correctable
    // pattern and end in another codeword.
    const uint32_t pb = table[syndrome(b23)];
    for (unsigned i = 0; i < 23; ++i)
        if ((pb >> i) & 1) {
            ++*err_b;
            b23 ^= 1u << i;
        }
    for (unsigned bit = 0; bit < 23; ++bit) frame72[b_position(bit)] = ((b23 ^ mask) >> bit) & 1;
    join(out49, order, a, b23 >> 11, c);
}

}  // namespace corvane::ambe_ref
