// SPDX-License-Identifier: GPL-2.0-or-later
// AMBE+2 FEC frames: coding, decoding with correction, error counts and frame rewrite.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <string>
#include <vector>

#include "dmr/AMBEplus2_33.hpp"
#include "test_ambe_reference.hpp"
#include "support/hex.hpp"

namespace corvane {
namespace {

using Frame = std::array<uint8_t, 72>;
using Voice = std::array<uint8_t, 50>;  // 49 bits and one entry the coder must not touch
constexpr uint8_t GUARD = 0xA5;

Voice random_voice(std::mt19937& rng) {
    Voice v{};
    for (unsigned i = 0; i < 49; ++i) v[i] = rng() & 1;
    v[49] = GUARD;
    return v;
}

Frame encode(const Voice& v, uint8_t order) {
    Frame f;
    f.fill(0xEE);
    codiere_AMBEplus2_33(f.data(), order, v.data());
    return f;
}

struct Decoded {
    Frame frame;
    Voice out;
    uint8_t err_a, err_b;
};

Decoded decode(const Frame& received, uint8_t order) {
    Decoded d{received, {}, 0xEE, 0xEE};
    d.out.fill(0x5A);
    decodiere_AMBEplus2_33(d.frame.data(), &d.err_a, &d.err_b, order, d.out.data());
    return d;
}

Voice untouched_output() {
    Voice v;
    v.fill(0x5A);
    return v;
}

// Calls fn(mask) for every mask of k bits set among the low n bits.
template <typename Fn>
void for_each_subset(unsigned n, unsigned k, Fn fn) {
    for (uint32_t m = (1u << k) - 1; m < (1u << n);) {
        fn(m);
        const uint32_t low = m & -m, ripple = m + low;
        m = (((ripple ^ m) >> 2) / low) | ripple;
    }
}

class AmbeFec : public testing::Test {
protected:
    static void SetUpTestSuite() { init_Golay_23_12(); }
};

TEST_F(AmbeFec, FramePositionsFollowTheInterleave) {
    std::vector<unsigned> listed;
    auto run = [&](unsigned first, unsigned last) {
        for (unsigned p = first; p <= last; p += 4) listed.push_back(p);
    };
    run(0, 68), run(1, 21);          // A codeword bits 23..6, 5..0
    run(25, 69), run(2, 38), run(42, 42);  // B codeword bits 22..11, 10..1, 0
    run(46, 70), run(3, 71);         // C bits 24..18, 17..0
    ASSERT_EQ(listed.size(), 72u);
    std::vector<bool> seen(72);
    for (unsigned n = 0; n < 72; ++n) {
        EXPECT_EQ(ambe_ref::position(n), listed[n]) << n;
        seen[listed[n]] = true;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 72);
}

TEST_F(AmbeFec, KnownFrames) {
    Voice zeros{}, ones{};
    for (unsigned i = 0; i < 49; ++i) ones[i] = 1;
    EXPECT_EQ(ambe_ref::pn_mask(0), 0x216623u);
    EXPECT_EQ(test::bits_to_hex(encode(zeros, 1)), "220002040220404400");
    EXPECT_EQ(test::bits_to_hex(encode(zeros, 2)), "220002040220404400");
    EXPECT_EQ(test::bits_to_hex(encode(ones, 2)), "ddddffffdfbfbbffbb");
    EXPECT_EQ(test::bits_to_hex(encode(ones, 0)), "ddddffffdfbfbbffbb");
    EXPECT_EQ(test::bits_to_hex(encode(ones, 1)), "ddddffffdfbfbbffbb");  // all ones in any order
}

TEST_F(AmbeFec, EncoderMatchesBitwiseModel) {
    std::mt19937 rng(1);
    for (int n = 0; n < 3000; ++n) {
        const Voice v = random_voice(rng);
        for (uint8_t order : {1, 2, 0, 255}) {
            Frame expected;
            ambe_ref::encode(expected.data(), order, v.data());
            ASSERT_EQ(encode(v, order), expected) << n << " order " << int(order);
        }
    }
}

TEST_F(AmbeFec, CleanFramesDecodeToTheirInput) {
    std::mt19937 rng(2);
    for (int n = 0; n < 20000; ++n) {
        const Voice v = random_voice(rng);
        for (uint8_t order : {1, 2}) {
            const Frame f = encode(v, order);
            const Decoded d = decode(f, order);
            ASSERT_EQ(d.err_a, 0) << n;
            ASSERT_EQ(d.err_b, 0) << n;
            ASSERT_EQ(d.frame, f) << n;
            Voice expected = v;
            expected[49] = 0x5A;
            ASSERT_EQ(d.out, expected) << n << " order " << int(order);
        }
    }
}

// All 12950 patterns of one to four flips among the 24 A positions, on a few frames.
TEST_F(AmbeFec, EveryPatternOfUpToFourFlipsInA) {
    std::mt19937 rng(3);
    for (int frame = 0; frame < 3; ++frame) {
        const Voice v = random_voice(rng);
        const Frame clean = encode(v, 2);
        Voice expected = v;
        expected[49] = 0x5A;
        for (unsigned k = 1; k <= 4; ++k)
            for_each_subset(24, k, [&](uint32_t flips) {
                Frame f = clean;
                for (unsigned bit = 0; bit < 24; ++bit)
                    if ((flips >> bit) & 1) f[ambe_ref::a_position(bit)] ^= 1;
                const Decoded d = decode(f, 2);
                if (k == 4) {
                    ASSERT_EQ(d.err_a, 4) << std::hex << flips;
                    ASSERT_EQ(d.err_b, 3);
                    ASSERT_EQ(d.frame, f);
                    ASSERT_EQ(d.out, untouched_output());
                } else {
                    ASSERT_EQ(d.err_a, std::popcount(flips >> 1)) << std::hex << flips;
                    ASSERT_EQ(d.err_b, 0);
                    ASSERT_EQ(d.frame, clean);
                    ASSERT_EQ(d.out, expected);
                }
            });
    }
}

// All 2047 patterns of one to three flips among the 23 B positions, each together with
// correctable flips in A and arbitrary flips in C.
TEST_F(AmbeFec, EveryPatternOfUpToThreeFlipsInB) {
    std::mt19937 rng(4);
    for (int frame = 0; frame < 3; ++frame) {
        const Voice v = random_voice(rng);
        const Frame clean = encode(v, 2);
        for (unsigned k = 1; k <= 3; ++k)
            for_each_subset(23, k, [&](uint32_t b_flips) {
                uint32_t a_flips = 0;  // A bits 23..1, plus the parity bit when it stays mendable
                const unsigned a_count = rng() % 4;
                while (std::popcount(a_flips) < int(a_count)) a_flips |= 2u << (rng() % 23);
                if (a_count < 3 && (rng() & 1)) a_flips |= 1;
                const uint32_t c_flips = rng() & 0x1FFFFFF;

                Frame f = clean, expected_frame = clean;
                Voice expected = v;
                expected[49] = 0x5A;
                for (unsigned bit = 0; bit < 24; ++bit)
                    if ((a_flips >> bit) & 1) f[ambe_ref::a_position(bit)] ^= 1;
                for (unsigned bit = 0; bit < 23; ++bit)
                    if ((b_flips >> bit) & 1) f[ambe_ref::b_position(bit)] ^= 1;
                for (unsigned bit = 0; bit < 25; ++bit)
                    if ((c_flips >> bit) & 1) {
                        f[ambe_ref::c_position(bit)] ^= 1;
                        expected_frame[ambe_ref::c_position(bit)] ^= 1;
                        expected[48 - bit] ^= 1;
                    }
                const Decoded d = decode(f, 2);
                ASSERT_EQ(d.err_a, a_count) << std::hex << a_flips;
                ASSERT_EQ(d.err_b, k) << std::hex << b_flips;
                ASSERT_EQ(d.frame, expected_frame);
                ASSERT_EQ(d.out, expected);
                ASSERT_EQ(encode(d.out, 2), d.frame);  // the rewritten frame is a clean frame
            });
    }
}

TEST_F(AmbeFec, WrongParityBitAloneIsMendedWithoutCount) {
    ASSERT_EQ(ambe_ref::a_position(0), 21u);
    std::mt19937 rng(5);
    for (int n = 0; n < 100; ++n) {
        const Voice v = random_voice(rng);
        const Frame clean = encode(v, 2);
        Frame f = clean;
        f[21] ^= 1;
        const Decoded d = decode(f, 2);
        EXPECT_EQ(d.err_a, 0);
        EXPECT_EQ(d.err_b, 0);
        EXPECT_EQ(d.frame, clean);
    }
}

TEST_F(AmbeFec, FlippedCBitPassesThroughUncounted) {
    std::mt19937 rng(6);
    const Voice v = random_voice(rng);
    const Frame clean = encode(v, 2);
    for (unsigned bit = 0; bit < 25; ++bit) {
        Frame f = clean;
        f[ambe_ref::c_position(bit)] ^= 1;
        const Decoded d = decode(f, 2);
        Voice expected = v;
        expected[49] = 0x5A;
        expected[48 - bit] ^= 1;  // plain order: C bit 24 at index 24, bit 0 at index 48
        EXPECT_EQ(d.err_a, 0) << bit;
        EXPECT_EQ(d.err_b, 0) << bit;
        EXPECT_EQ(d.frame, f) << bit;
        EXPECT_EQ(d.out, expected) << bit;
    }
}

// Entries other than 0 and 1 count as zero; codeword entries are rewritten as 0 or 1 even
// when nothing needed correcting, C entries are left as they were.
TEST_F(AmbeFec, OnlyEntriesHoldingOneCountAsOnes) {
    Voice twos{}, ones{};
    for (unsigned i = 0; i < 49; ++i) twos[i] = 2, ones[i] = 1;
    EXPECT_EQ(encode(twos, 2), encode(Voice{}, 2));
    EXPECT_EQ(encode(twos, 1), encode(Voice{}, 1));

    struct Case {
        Voice voice;
        unsigned position;
        uint8_t entry, err_a, rewritten;
    };
    const unsigned a23 = ambe_ref::a_position(23), c0 = ambe_ref::c_position(0);
    const Case cases[] = {
        {ones, a23, 0xFF, 1, 1},       // a 1 received as 0xFF is an error in A
        {Voice{}, a23, 2, 0, 0},       // a 0 received as 2 is no error, but rewritten
        {Voice{}, ambe_ref::b_position(2), 7, 0, 0},  // bit 2 of the A = 0 mask is 0
        {ones, c0, 2, 0, 2},           // C is read as 0 and left alone
    };
    for (const Case& c : cases) {
        Frame f = encode(c.voice, 2);
        f[c.position] = c.entry;
        const Decoded d = decode(f, 2);
        EXPECT_EQ(d.err_a, c.err_a) << c.position;
        EXPECT_EQ(d.err_b, 0) << c.position;
        Frame expected = encode(c.voice, 2);
        expected[c.position] = c.rewritten;
        EXPECT_EQ(d.frame, expected) << c.position;
    }
    EXPECT_EQ(decode(encode(ones, 2), 2).out[48], 1);
    Frame f = encode(ones, 2);
    f[c0] = 2;
    EXPECT_EQ(decode(f, 2).out[48], 0);
}

// Arbitrary received frames, most of them far from any codeword: counts, rewritten frame and
// output (or its absence) agree with the bit-by-bit model.
TEST_F(AmbeFec, ArbitraryFramesMatchBitwiseModel) {
    const auto table = ambe_ref::syndrome_table();
    std::mt19937 rng(7);
    int beyond_repair = 0;
    for (int n = 0; n < 20000; ++n) {
        Frame f;
        for (auto& e : f) e = (n % 4 == 0) ? rng() % 3 : rng() & 1;
        const uint8_t order = (n & 1) ? 1 : 2;
        Decoded expected{f, untouched_output(), 0, 0};
        ambe_ref::decode(table, expected.frame.data(), &expected.err_a, &expected.err_b, order,
                         expected.out.data());
        const Decoded d = decode(f, order);
        ASSERT_EQ(d.err_a, expected.err_a) << n;
        ASSERT_EQ(d.err_b, expected.err_b) << n;
        ASSERT_EQ(d.frame, expected.frame) << n;
        ASSERT_EQ(d.out, expected.out) << n;
        beyond_repair += d.err_a == 4;
    }
    EXPECT_GT(beyond_repair, 1000);  // the uncorrectable branch was exercised
}

}  // namespace
}  // namespace corvane
