// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The tests' own reading of a full-LC data burst (voice LC header, terminator
// with LC), written from the DMR rules without the daemon's coding routines:
// de-interleave, Hamming row and column checks of BPTC(196,96), Reed-Solomon
// syndromes from log tables, the slot type from the per-bit parity table and
// the data sync. Also the RS check of a Motorola ID block, and the EMB of a
// voice burst (QR(16,7,6) by a shift register of its generator).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace corvane::test {

struct LcBurstReading {
    bool slot_type_ok = false;  // an exact Golay(20,8) codeword
    uint8_t colour_code = 0xFF, data_type = 0xFF;
    bool sync_ok = false;  // BS-sourced data sync DFF57D75DF5D
    bool bptc_ok = false;  // every row and column, reserved bits 0
    bool rs_ok = false;    // parity checks with the mask of data_type
    std::array<uint8_t, 9> lc{};

    bool valid() const { return slot_type_ok && sync_ok && bptc_ok && rs_ok; }
    uint8_t flco() const { return lc[0] & 0x3F; }
    uint32_t destination() const { return uint32_t{lc[3]} << 16 | uint32_t{lc[4]} << 8 | lc[5]; }
    uint32_t source() const { return uint32_t{lc[6]} << 16 | uint32_t{lc[7]} << 8 | lc[8]; }
};

namespace lc_model_detail {

struct Gf {
    std::array<uint8_t, 256> exp{};
    std::array<int, 256> log{};
    Gf() {
        unsigned x = 1;
        for (int i = 0; i < 255; ++i) {
            exp[static_cast<std::size_t>(i)] = static_cast<uint8_t>(x);
            log[x] = i;
            x <<= 1;
            if (x & 0x100) x ^= 0x11D;
        }
    }
    uint8_t mul(uint8_t a, uint8_t b) const {
        if (a == 0 || b == 0) return 0;
        return exp[static_cast<std::size_t>((log[a] + log[b]) % 255)];
    }
};

inline const Gf& gf() {
    static const Gf g;
    return g;
}

inline bool bit(std::span<const uint8_t> bytes, std::size_t n) { return (bytes[n / 8] >> (7 - n % 8)) & 1; }

// Information positions of each parity bit (facts: p0..p3, q0..q3).
constexpr int kRowTaps[4][7] = {{0, 1, 2, 3, 5, 7, 8}, {1, 2, 3, 4, 6, 8, 9}, {2, 3, 4, 5, 7, 9, 10}, {0, 1, 2, 4, 6, 7, 10}};
constexpr int kRowTapCount = 7;
constexpr int kColumnTaps[4][7] = {{0, 1, 3, 5, 6, -1, -1}, {0, 1, 2, 4, 6, 7, -1}, {0, 1, 2, 3, 5, 7, 8}, {0, 2, 4, 5, 8, -1, -1}};

// Slot type parity of each information bit, 0x80 first.
constexpr uint16_t kSlotTypeParity[8] = {0x3DA, 0xD99, 0x6CD, 0x367, 0xDC6, 0xA97, 0x93E, 0x8EB};

inline uint32_t slot_type_word(unsigned info) {
    uint32_t parity = 0;
    for (int k = 0; k < 8; ++k)
        if (info & (0x80u >> k)) parity ^= kSlotTypeParity[k];
    return (info << 12) | parity;
}

}  // namespace lc_model_detail

// Syndromes of a 12-byte RS(12,9) codeword (byte 0 the highest coefficient)
// after the mask is removed from bytes 9..11: all zero for a codeword.
inline bool rs129_model_check(std::span<const uint8_t, 12> coded, uint8_t mask) {
    const auto& g = lc_model_detail::gf();
    for (int j = 1; j <= 3; ++j) {
        uint8_t s = 0;
        for (int i = 0; i < 12; ++i) {
            const uint8_t c = static_cast<uint8_t>(i >= 9 ? coded[static_cast<std::size_t>(i)] ^ mask : coded[static_cast<std::size_t>(i)]);
            // coefficient of x^(11 - i) at x = alpha^j
            s ^= g.mul(c, g.exp[static_cast<std::size_t>((j * (11 - i)) % 255)]);
        }
        if (s != 0) return false;
    }
    return true;
}

inline uint8_t rs129_model_mask(uint8_t data_type) { return data_type == 1 ? 0x96 : data_type == 2 ? 0x99 : 0; }

inline LcBurstReading read_lc_burst(std::span<const uint8_t, 33> burst) {
    using namespace lc_model_detail;
    LcBurstReading r;

    uint32_t st = 0;
    for (std::size_t b = 98; b < 108; ++b) st = st << 1 | bit(burst, b);
    for (std::size_t b = 156; b < 166; ++b) st = st << 1 | bit(burst, b);
    for (unsigned info = 0; info < 256; ++info)
        if (slot_type_word(info) == st) {
            r.slot_type_ok = true;
            r.colour_code = static_cast<uint8_t>(info >> 4);
            r.data_type = static_cast<uint8_t>(info & 15);
        }

    uint64_t sync = 0;
    for (std::size_t b = 108; b < 156; ++b) sync = sync << 1 | bit(burst, b);
    r.sync_ok = sync == 0xDFF57D75DF5DULL;

    std::array<uint8_t, 196> tx{};
    for (std::size_t t = 0; t < 98; ++t) tx[t] = bit(burst, t);
    for (std::size_t t = 98; t < 196; ++t) tx[t] = bit(burst, 166 + (t - 98));
    std::array<uint8_t, 196> d{};
    for (std::size_t a = 0; a < 196; ++a) d[a] = tx[(a * 181) % 196];
    const auto at = [&](int row, int col) { return d[static_cast<std::size_t>(1 + 15 * row + col)]; };

    bool ok = d[0] == 0 && at(0, 0) == 0 && at(0, 1) == 0 && at(0, 2) == 0;
    for (int row = 0; row < 13; ++row)
        for (int p = 0; p < 4; ++p) {
            int x = at(row, 11 + p);
            for (int k = 0; k < kRowTapCount; ++k) x ^= at(row, kRowTaps[p][k]);
            ok = ok && x == 0;
        }
    for (int col = 0; col < 15; ++col)
        for (int q = 0; q < 4; ++q) {
            int x = at(9 + q, col);
            for (const int e : kColumnTaps[q])
                if (e >= 0) x ^= at(e, col);
            ok = ok && x == 0;
        }
    r.bptc_ok = ok;

    std::array<uint8_t, 12> coded{};
    int n = 0;
    for (int row = 0; row < 9; ++row)
        for (int col = row == 0 ? 3 : 0; col < 11; ++col, ++n)
            if (at(row, col)) coded[static_cast<std::size_t>(n / 8)] |= static_cast<uint8_t>(0x80 >> (n % 8));
    for (std::size_t i = 0; i < 9; ++i) r.lc[i] = coded[i];
    r.rs_ok = r.slot_type_ok && rs129_model_mask(r.data_type) != 0 && rs129_model_check(coded, rs129_model_mask(r.data_type));
    return r;
}

struct EmbReading {
    bool parity_ok = false;  // the 9 check bits are those of the 7 information bits
    uint8_t colour_code = 0xFF, pi = 0xFF, lcss = 0xFF;
};

// The QR(16,7,6) codeword of 7 information bits (colour code, PI, LCSS, colour
// code first): the bits through a divider register of x^8 + x^5 + x^4 + x^3 + 1,
// its 8 cells after them, then the even parity of all 15.
inline uint16_t emb_model_codeword(unsigned info7) {
    unsigned reg = 0;  // cell k holds the coefficient of x^k
    for (int i = 6; i >= 0; --i) {
        const unsigned in = ((info7 >> i) & 1u) ^ ((reg >> 7) & 1u);
        reg = (reg << 1) & 0xFFu;
        if (in) reg ^= 0x39u;  // x^5 + x^4 + x^3 + 1
    }
    const unsigned word15 = ((info7 & 0x7Fu) << 8) | reg;
    unsigned parity = 0;
    for (int i = 0; i < 15; ++i) parity ^= (word15 >> i) & 1u;
    return static_cast<uint16_t>((word15 << 1) | parity);
}

// The EMB of a voice burst B..F: bits 108..115 and 148..155.
inline EmbReading read_emb(std::span<const uint8_t, 33> burst) {
    using lc_model_detail::bit;
    unsigned word = 0;
    for (std::size_t b = 108; b < 116; ++b) word = word << 1 | bit(burst, b);
    for (std::size_t b = 148; b < 156; ++b) word = word << 1 | bit(burst, b);
    EmbReading r;
    const unsigned info = word >> 9;
    r.parity_ok = emb_model_codeword(info) == word;
    r.colour_code = static_cast<uint8_t>(info >> 3);
    r.pi = static_cast<uint8_t>((info >> 2) & 1u);
    r.lcss = static_cast<uint8_t>(info & 3u);
    return r;
}

// The 33 burst bytes of a master frame's payload (pairs swapped, frame byte 58 padding).
inline std::array<uint8_t, 33> frame_payload_burst(std::span<const uint8_t> frame) {
    std::array<uint8_t, 33> burst{};
    for (std::size_t i = 0; i < 33; ++i) burst[i] = frame[26 + (i ^ 1u)];
    return burst;
}

}  // namespace corvane::test
