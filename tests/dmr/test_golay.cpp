// SPDX-License-Identifier: GPL-2.0-or-later
// Golay(23,12)/(24,12) coding, the syndrome and the syndrome table.
#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <set>

#include "dmr/AMBEplus2_33.hpp"
#include "dmr/golay24.hpp"
#include "test_ambe_reference.hpp"

namespace corvane {
namespace {

TEST(Golay, CheckValues) {
    EXPECT_EQ(golay24_encode(1), 0x18EBu);
    EXPECT_EQ(golay24_encode(2), 0x293Eu);
    EXPECT_EQ(golay24_encode(0x800), 0x800C75u);
    EXPECT_EQ(golay23_encode(1), 0xC75u);
    EXPECT_EQ(golay23_encode(2), 0x149Fu);
}

// Every one of the 4096 codewords: the table form equals the division rule and the XOR of
// the twelve rows, and the extended code has only weights 0, 8, 12, 16 and 24.
TEST(Golay, AllCodewords) {
    std::array<uint32_t, 12> rows{};
    for (unsigned i = 0; i < 12; ++i) rows[i] = ambe_ref::golay24(1u << i);
    for (uint32_t d = 0; d < 4096; ++d) {
        uint32_t by_rows = 0;
        for (unsigned i = 0; i < 12; ++i)
            if ((d >> i) & 1) by_rows ^= rows[i];
        ASSERT_EQ(golay24_encode(d), ambe_ref::golay24(d)) << d;
        ASSERT_EQ(golay24_codeword(d), by_rows) << d;
        const int w = std::popcount(by_rows);
        ASSERT_TRUE(w == 0 || w == 8 || w == 12 || w == 16 || w == 24) << d;
        ASSERT_EQ(by_rows >> 12, d);
    }
}

TEST(Golay, SyndromeMatchesBitSerialDivision) {
    auto check = [](uint32_t word) {
        uint16_t s = 0xFFFF;
        Syndromberechnung(word, &s);
        ASSERT_EQ(s, ambe_ref::syndrome(word & 0x7FFFFF)) << std::hex << word;
    };
    for (unsigned i = 0; i < 32; ++i) check(1u << i);  // bits above 22 do not count
    std::mt19937 rng(23);
    for (int n = 0; n < 100000; ++n) check(rng());
    for (uint32_t d = 0; d < 4096; d += 7) {
        uint16_t s = 1;
        Syndromberechnung(golay23_encode(d), &s);
        EXPECT_EQ(s, 0) << d;
    }
}

TEST(Golay, SyndromeTableHoldsEachCorrectablePatternOnce) {
    init_Golay_23_12();
    const auto& table = golay23_error_pattern_table();
    EXPECT_EQ(table[0], 0u);
    std::set<uint32_t> distinct(table.begin(), table.end());
    EXPECT_EQ(distinct.size(), table.size());
    for (uint32_t s = 0; s < 2048; ++s) {
        ASSERT_LE(std::popcount(table[s]), 3) << s;
        ASSERT_LT(table[s], 1u << 23) << s;
        ASSERT_EQ(ambe_ref::syndrome(table[s]), s) << s;
    }
    EXPECT_EQ(table, ambe_ref::syndrome_table());
}

}  // namespace
}  // namespace corvane
