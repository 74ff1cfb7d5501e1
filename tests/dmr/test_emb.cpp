// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <random>
#include <string>

#include "dmr/decode48bit.hpp"

namespace corvane {
namespace {

using Emb = std::array<uint8_t, 16>;
using Field = std::array<uint8_t, 48>;

// Bit 15 goes to entry 0, so the information bits of a codeword come first.
Emb bits_of(uint32_t word16) {
    Emb bits{};
    for (int k = 0; k < 16; ++k) bits[k] = (word16 >> (15 - k)) & 1u;
    return bits;
}

// Spaces are skipped, so cases can be grouped by field; a seventeenth digit makes at() throw,
// while too few only fail the count check.
Emb bits_of(const std::string& text) {
    Emb bits{};
    int k = 0;
    for (char ch : text)
        if (ch == '0' || ch == '1') bits.at(k++) = static_cast<uint8_t>(ch - '0');
    EXPECT_EQ(k, 16) << text;
    return bits;
}

// The EMB halves sit around the 32-bit fragment.
Field field_of(const Emb& emb) {
    // The 32 entries between the halves, 8 to 39, stay zero.
    Field field{};
    std::copy(emb.begin(), emb.begin() + 8, field.begin());
    std::copy(emb.begin() + 8, emb.end(), field.begin() + 40);
    return field;
}

// Long division on a coefficient array: does x^8 + x^5 + x^4 + x^3 + 1 divide the 15-bit word?
bool divisible_by_generator(uint32_t word15) {
    std::array<int, 15> coeff{};  // coeff[i] belongs to x^i
    for (int i = 0; i < 15; ++i) coeff[i] = (word15 >> i) & 1;
    // Constant term first; g[8] lines up with coeff[degree] and clears it, so after degree 8 the
    // remainder is in coeff[0..7].
    constexpr std::array<int, 9> g = {1, 0, 0, 1, 1, 1, 0, 0, 1};
    for (int degree = 14; degree >= 8; --degree)
        if (coeff[degree])
            for (int i = 0; i <= 8; ++i) coeff[degree - 8 + i] ^= g[i];
    return std::all_of(coeff.begin(), coeff.end(), [](int c) { return c == 0; });
}

TEST(Qr1676Codewords, FollowTheirDefiningRule) {
    for (uint32_t d = 0; d < 128; ++d) {
        // Entry 1 is 0x0273: shifted by nine it gives 1, shifted by one it gives 0x139, the
        // generator itself, and its six ones make the parity even.
        const uint32_t cw = QR1676_CODEWORDS[d];
        EXPECT_LT(cw, 0x10000u) << d;
        EXPECT_EQ(cw >> 9, d) << "information bits on top";
        EXPECT_TRUE(divisible_by_generator(cw >> 1)) << d;
        EXPECT_EQ(std::popcount(cw) % 2, 0) << "even parity, entry " << d;
    }
    EXPECT_EQ(QR1676_CODEWORDS[1], 0x0273u);
    EXPECT_EQ(QR1676_CODEWORDS[2], 0x04E5u);
    EXPECT_EQ(QR1676_CODEWORDS[9], 0x1391u);
    EXPECT_EQ(QR1676_CODEWORDS[127], 0xFE5Bu);
}

TEST(Qr1676Codewords, HaveMinimumDistanceSix) {
    int min_distance = 16;
    for (size_t a = 0; a < 128; ++a)
        for (size_t b = a + 1; b < 128; ++b)
            min_distance = std::min(min_distance, std::popcount(QR1676_CODEWORDS[a] ^ QR1676_CODEWORDS[b]));
    // Equality also pins the distance from above: entry 1 has six ones and entry 0 is the zero
    // word.
    EXPECT_EQ(min_distance, 6);
}

TEST(QuadResidue1676, AcceptsExactlyTheCodewords) {
    // Mismatches are counted, not asserted one by one, so a failure gives two numbers instead of
    // up to 65536 messages.
    int accepted = 0, wrong = 0;
    for (uint32_t v = 0; v < 0x10000; ++v) {
        const Emb bits = bits_of(v);
        const int result = QuadResidue1676(bits.data());
        const bool listed = std::find(QR1676_CODEWORDS.begin(), QR1676_CODEWORDS.end(), v) != QR1676_CODEWORDS.end();
        accepted += result == 1;
        wrong += result != (listed ? 1 : 0);
    }
    EXPECT_EQ(accepted, 128);
    EXPECT_EQ(wrong, 0);
}

struct ValidEmbCase {
    const char* bits;  // CC PI LCSS parity
    int lcss;
};

TEST(EMBdecode, ValidEmbYieldsItsLcss) {
    const ValidEmbCase cases[] = {
        {"0000 0 00 000000000", 0},
        {"0001 0 01 110010001", 1},  // colour code 1
        {"0001 0 11 101110100", 3},
        {"0001 0 10 100000111", 2},
    };
    for (const auto& c : cases) {
        const Emb emb = bits_of(c.bits);
        const Field field = field_of(emb);
        Emb out{};
        // The preset 7 occurs in no expected result, so the comparison with emb shows that all 16
        // entries were written.
        out.fill(7);
        testing::internal::CaptureStdout();
        EXPECT_EQ(EMBdecode(field.data(), out.data()), c.lcss) << c.bits;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(out, emb) << c.bits;
    }
}

TEST(EMBdecode, AnySingleFlippedBitIsRejected) {
    int cases = 0;
    // One capture spans all 2048 calls, so the expected text is the rejection message repeated
    // once per case.
    testing::internal::CaptureStdout();
    for (uint32_t cw : QR1676_CODEWORDS) {
        for (int k = 0; k < 16; ++k) {
            // With a distance of six between codewords, one flip cannot reach another codeword, so
            // each of these words must be rejected.
            const Emb flipped = bits_of(cw ^ (0x8000u >> k));
            const Field field = field_of(flipped);
            Emb out{};
            EXPECT_EQ(EMBdecode(field.data(), out.data()), -1) << std::hex << cw << " bit " << k;
            EXPECT_EQ(out, flipped) << "the received bits are handed back";
            ++cases;
        }
    }
    std::string expected;
    for (int i = 0; i < cases; ++i) expected += "No voice - maybe data.\r\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
}

TEST(EMBdecode, FragmentBitsHaveNoInfluence) {
    std::mt19937 rng(1676);
    // The low two of the seven information bits are the LCSS, so these words give 0, 1, 2, 3 and
    // 3.
    for (uint32_t d : {0u, 9u, 10u, 11u, 127u}) {
        const Emb emb = bits_of(QR1676_CODEWORDS[d]);
        for (int trial = 0; trial < 50; ++trial) {
            Field field = field_of(emb);
            for (int i = 8; i < 40; ++i) field[i] = static_cast<uint8_t>(rng());  // any byte values
            Emb out{};
            EXPECT_EQ(EMBdecode(field.data(), out.data()), static_cast<int>(d & 3));
            EXPECT_EQ(out, emb);
        }
    }
}

TEST(EMBdecode, OnlyExactOnesCount) {
    // CC 1, PI 0, LCSS 1: its zeros may hold any value but 1, including entry 5 (LCSS high bit).
    Emb emb = bits_of(QR1676_CODEWORDS[9]);
    for (auto& e : emb)
        if (e == 0) e = 2;
    // Taken as a set bit, this entry would turn LCSS 1 into 3.
    emb[5] = 0xFF;
    Field field = field_of(emb);
    Emb out{};
    EXPECT_EQ(EMBdecode(field.data(), out.data()), 1);
    EXPECT_EQ(out, emb) << "entries are copied as received";

    // A one held as 2 is a zero, hence a flipped bit.
    emb = bits_of(QR1676_CODEWORDS[11]);
    // Word 11 is 0001011, so this entry is the low LCSS bit and held 1.
    emb[6] = 2;
    field = field_of(emb);
    testing::internal::CaptureStdout();
    EXPECT_EQ(EMBdecode(field.data(), out.data()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "No voice - maybe data.\r\n");
}

}  // namespace
}  // namespace corvane
