// SPDX-License-Identifier: GPL-2.0-or-later
// Full-LC data bursts and their codes, checked against the DMR check values.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dmr/bptc19696.hpp"
#include "dmr/lc_burst.hpp"
#include "dmr/rs129.hpp"
#include "dmr/slot_type.hpp"
#include "support/hex.hpp"

namespace corvane {
namespace {

// Works upwards from field arithmetic to the finished 33-byte burst: GF(256) powers and
// Reed-Solomon parity, the BPTC matrix and its interleaving, the slot type, and last the functions
// that join them into a burst and take it apart. Fixed expected numbers back up the round trips,
// so an encoder and a decoder that share a mistake do not pass merely by agreeing. One link
// control block and the two bursts built from it serve several tests; changing the block means
// working out its parity bytes and both hex strings again.
constexpr std::array<uint8_t, 9> LC_9_FROM_1 = {0, 0, 0, 0, 0, 0x09, 0, 0, 0x01};
const std::string HEADER_HEX = "00200808023815002ca01460846dff57d75df5de30300110014003c013c11e806f";
const std::string TERMINATOR_HEX = "004f08dc028815782cd014c084adff57d75df5d96524022806200f801bc107805c";

// ---- GF(256) and Reed-Solomon(12,9) -------------------------------------------

TEST(Gf256, AlphaIsPrimitiveWithTheFactsPowers) {
    EXPECT_EQ(gf256_pow(GF256_ALPHA, 8), 0x1D);
    EXPECT_EQ(gf256_pow(GF256_ALPHA, 255), 1);
    // Power 255 giving 1 would also fit an element of order 51 or 85, so the loop rules out the
    // smaller powers; alpha then generates all 255 nonzero elements.
    for (unsigned n = 1; n < 255; ++n) ASSERT_NE(gf256_pow(GF256_ALPHA, n), 1) << n;
}

TEST(Rs129, GeneratorFromItsRoots) {
    // Multiplying out (x + 2)(x + 4)(x + 8) with XOR as addition gives 2^4^8 = 0x0E, 8^16^32 =
    // 0x38 and 2*4*8 = 0x40; the leading 1 is not stored.
    EXPECT_EQ(RS129_GENERATOR, (std::array<uint8_t, 3>{0x0E, 0x38, 0x40}));
}

TEST(Rs129, ParityCheckValues) {
    struct Case {
        std::array<uint8_t, 9> msg;
        std::array<uint8_t, 3> parity;
    };
    // A message with 1 in its last byte alone yields the generator's own coefficients, since one
    // subtraction of the generator reduces x^3.
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0, 0x01}, {0x0E, 0x38, 0x40}},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0xD9, 0xB0, 0x13}},
        {LC_9_FROM_1, {0x46, 0xD7, 0xC4}},
    };
    for (const auto& c : cases) EXPECT_EQ(rs129_parity(c.msg), c.parity);
}

TEST(Rs129, MaskedCodewordsOfTheTemplateLc) {
    // The mask is XORed onto the three parity bytes and leaves the message as it is: 46 D7 C4
    // becomes D0 41 52 with 0x96 on each byte, and DF 4E 5D with 0x99.
    EXPECT_EQ(rs129_encode(LC_9_FROM_1, rs129_mask(DATA_TYPE_VOICE_LC_HEADER)),
              (std::array<uint8_t, 12>{0, 0, 0, 0, 0, 0x09, 0, 0, 0x01, 0xD0, 0x41, 0x52}));
    EXPECT_EQ(rs129_encode(LC_9_FROM_1, rs129_mask(DATA_TYPE_TERMINATOR_LC)),
              (std::array<uint8_t, 12>{0, 0, 0, 0, 0, 0x09, 0, 0, 0x01, 0xDF, 0x4E, 0x5D}));
}

TEST(Rs129, CheckAcceptsOnlyItsOwnMaskAndDetectsByteErrors) {
    std::array<uint8_t, 9> msg{};
    // The seed is also the error value XORed in below, so it starts at 1; an error of 0 would
    // leave the codeword valid.
    for (unsigned seed = 1; seed < 40; ++seed) {
        for (unsigned i = 0; i < 9; ++i) msg[i] = static_cast<uint8_t>(seed * 37 + i * 101);
        const auto header = rs129_encode(msg, RS129_MASK_VOICE_LC_HEADER);
        EXPECT_EQ(rs129_check(header, RS129_MASK_VOICE_LC_HEADER), 1);
        EXPECT_EQ(rs129_check(header, RS129_MASK_TERMINATOR_LC), 0);
        EXPECT_EQ(rs129_check(rs129_encode(msg, 0), 0), 1);
        // Positions 9 to 11 are parity bytes, so damage there must be noticed just like damage to
        // the message.
        for (unsigned pos = 0; pos < 12; ++pos) {
            auto bad = header;
            bad[pos] ^= static_cast<uint8_t>(seed);
            ASSERT_EQ(rs129_check(bad, RS129_MASK_VOICE_LC_HEADER), 0) << seed << " " << pos;
        }
    }
}

// ---- BPTC(196,96) -------------------------------------------------------------

TEST(Bptc19696, InterleaveCheckValues) {
    // The pairs follow t = a * 181 mod 196; for a = 11 that is 1991 - 10 * 196 = 31.
    const std::pair<unsigned, unsigned> cases[] = {{0, 0}, {1, 181}, {2, 166}, {4, 136}, {11, 31}, {16, 152}, {195, 15}};
    for (const auto& [a, t] : cases) EXPECT_EQ(bptc_interleave(a), t) << a;
    // 196 inputs that fill all 196 slots cannot collide, which proves the interleaver loses no
    // bit.
    std::array<bool, 196> hit{};
    for (unsigned a = 0; a < 196; ++a) hit[bptc_interleave(a)] = true;
    EXPECT_TRUE(std::all_of(hit.begin(), hit.end(), [](bool h) { return h; }));
}

TEST(Bptc19696, HammingCheckValues) {
    std::array<uint8_t, 11> d{};
    d[0] = 1;
    EXPECT_EQ(hamming15113_parity(d), (std::array<uint8_t, 4>{1, 0, 0, 1}));
    d[0] = 0;
    d[3] = 1;
    EXPECT_EQ(hamming15113_parity(d), (std::array<uint8_t, 4>{1, 1, 1, 0}));
    std::array<uint8_t, 9> e{};
    e[0] = 1;
    EXPECT_EQ(hamming1393_parity(e), (std::array<uint8_t, 4>{1, 1, 1, 1}));
}

TEST(Bptc19696, OnlyI0SetGivesTheTwentyListedOnes) {
    std::array<uint8_t, 96> info{};
    // Matrix index 0 stands outside the 13 rows of 15, so row r, column c is at 1 + 15r + c. Bit
    // I0 sits at row 0, column 3 (index 4); its row parity 1,1,1,0 sets 12, 13 and 14. Its column
    // parity 1,1,1,1 repeats that pattern in rows 9 to 12, from 139 on: 5 rows of 4 ones make 20.
    info[0] = 1;
    const auto m = bptc19696_matrix(info);
    std::vector<unsigned> ones;
    for (unsigned a = 0; a < 196; ++a)
        if (m[a]) ones.push_back(a);
    EXPECT_EQ(ones, (std::vector<unsigned>{4, 12, 13, 14, 139, 147, 148, 149, 154, 162, 163, 164, 169, 177, 178, 179,
                                           184, 192, 193, 194}));

    // The same twenty ones after interleaving, in sending order: index 4 goes to 4 * 181 mod 196 =
    // 136, index 12 to 16.
    const auto tx = bptc19696_encode(info);
    std::vector<unsigned> sent;
    for (unsigned t = 0; t < 196; ++t)
        if (tx[t]) sent.push_back(t);
    EXPECT_EQ(sent, (std::vector<unsigned>{1, 13, 16, 30, 42, 45, 59, 60, 71, 74, 88, 89, 103, 117, 118, 132, 136, 147,
                                           180, 182}));
}

TEST(Bptc19696, DecodeRecoversInfoAndRejectsEverySingleBitError) {
    std::array<uint8_t, 96> info{};
    for (unsigned i = 0; i < 96; ++i) info[i] = (i * 7 + i / 5) % 3 == 0;
    const auto tx = bptc19696_encode(info);

    std::array<uint8_t, 96> out{};
    ASSERT_EQ(bptc19696_decode(tx, out), 1);
    EXPECT_EQ(out, info);

    // The decoder checks and does not repair, so one flipped bit is enough for 0. This includes t
    // = 0, the bit outside the rows and columns.
    for (unsigned t = 0; t < 196; ++t) {
        auto bad = tx;
        bad[t] ^= 1;
        ASSERT_EQ(bptc19696_decode(bad, out), 0) << "bit " << t;
    }
}

// ---- slot type ----------------------------------------------------------------

TEST(SlotType, CheckWordsAndPerBitParity) {
    EXPECT_EQ(slot_type_encode(1, DATA_TYPE_VOICE_LC_HEADER), 0x11B8Cu);
    EXPECT_EQ(slot_type_encode(1, DATA_TYPE_TERMINATOR_LC), 0x12A59u);
    // The code is linear, so these eight rows fix every codeword: for colour code 1 and data type
    // 1 (0x11), 0x367 ^ 0x8EB = 0xB8C, the parity in 0x11B8C.
    const uint32_t parity_of_bit[8] = {0x3DA, 0xD99, 0x6CD, 0x367, 0xDC6, 0xA97, 0x93E, 0x8EB};  // 0x80 .. 0x01
    for (unsigned k = 0; k < 8; ++k) {
        const unsigned v = 0x80u >> k;
        EXPECT_EQ(slot_type_encode(static_cast<uint8_t>(v >> 4), static_cast<uint8_t>(v & 0xF)), (v << 12) | parity_of_bit[k])
            << std::hex << v;
    }
}

TEST(SlotType, DecodeCorrectsThreeErrorsAndRefusesFour) {
    // Starts at the word length of 20 bits, which no distance can exceed. A minimum of 7 is what
    // allows three corrections, since 2 * 3 < 7.
    int min_distance = 20;
    for (unsigned a = 0; a < 256; ++a)
        for (unsigned b = a + 1; b < 256; ++b)
            min_distance = std::min(min_distance, __builtin_popcount(slot_type_encode(a >> 4, a & 0xF) ^
                                                                     slot_type_encode(b >> 4, b & 0xF)));
    // Shortened from the extended Golay(24,12,8) code, so at least 7 apart.
    EXPECT_GE(min_distance, 7);

    uint8_t cc = 0xFF, dt = 0xFF;
    EXPECT_EQ(slot_type_decode(0x12A59, cc, dt), 0);
    EXPECT_EQ(cc, 1);
    EXPECT_EQ(dt, 2);
    // 0x80021 flips bits 19, 5 and 0, touching both data and parity; the return value is the
    // number of bits corrected.
    EXPECT_EQ(slot_type_decode(0x11B8C ^ 0x80021, cc, dt), 3);
    EXPECT_EQ(cc, 1);
    EXPECT_EQ(dt, 1);
    EXPECT_EQ(slot_type_decode(0x11B8C ^ 0xF0000, cc, dt), -1);
}

// ---- the two bursts -------------------------------------------------------------

TEST(LcBurst, BuildsTheCheckValueBursts) {
    EXPECT_EQ(build_lc_burst(LC_9_FROM_1, 1, DATA_TYPE_VOICE_LC_HEADER), test::from_hex_array<33>(HEADER_HEX));
    EXPECT_EQ(build_lc_burst(LC_9_FROM_1, 1, DATA_TYPE_TERMINATOR_LC), test::from_hex_array<33>(TERMINATOR_HEX));
    EXPECT_EQ(make_voice_lc(FLCO_GROUP_VOICE, 9, 1), LC_9_FROM_1);
}

TEST(LcBurst, SplitFindsSlotTypeAndSyncAtTheirBurstBits) {
    // The 264 bits divide into BPTC 0..97, slot type 98..107, sync 108..155, slot type 156..165
    // and BPTC 166..263.
    const auto burst = test::from_hex_array<33>(HEADER_HEX);
    std::array<uint8_t, 196> bptc{};
    uint32_t st = 0;
    uint64_t sync = 0;
    lc_burst_split(burst, bptc, st, sync);
    EXPECT_EQ(st, 0x11B8Cu);
    EXPECT_EQ(sync, DMR_DATA_SYNC_BS);
    // Byte 12: BPTC bits 96..97 then slot type bits 0..5; byte 20: slot type bits 14..19 then BPTC 98..99.
    EXPECT_EQ(burst[12] & 0x3F, 0x11B8C >> 14);
    EXPECT_EQ(burst[20] >> 2, 0x11B8C & 0x3F);
    EXPECT_EQ(bptc[96], burst[12] >> 7);
    EXPECT_EQ(bptc[99], burst[20] & 1);
}

TEST(LcBurst, DecodeNeedsTheMaskNamedBySlotType) {
    for (const uint8_t dt : {DATA_TYPE_VOICE_LC_HEADER, DATA_TYPE_TERMINATOR_LC}) {
        auto bits = lc_burst_bits(LC_9_FROM_1, 1, dt);
        std::array<uint8_t, 9> lc{};
        uint8_t cc = 0, got_dt = 0;
        ASSERT_EQ(decode_lc_burst(burst_pack(bits), lc, cc, got_dt), 1);
        EXPECT_EQ(cc, 1);
        EXPECT_EQ(got_dt, dt);
        EXPECT_EQ(lc, LC_9_FROM_1);

        // The other data type's slot type around the same BPTC field fails the RS check.
        const uint32_t other = slot_type_encode(1, dt == 1 ? 2 : 1);
        // Both halves must be replaced together to leave a valid slot type codeword, so that the
        // mask mismatch is the one thing left to reject the burst.
        put_bit_field(bits, 98, other >> 10, 10);
        put_bit_field(bits, 156, other & 0x3FF, 10);
        EXPECT_EQ(decode_lc_burst(burst_pack(bits), lc, cc, got_dt), 0);
    }
}

TEST(LcBurst, DecodeRejectsWrongSyncAndBptcErrors) {
    const auto good = test::from_hex_array<33>(TERMINATOR_HEX);
    std::array<uint8_t, 9> lc{};
    uint8_t cc = 0, dt = 0;
    auto bad_sync = good;
    // Byte 16 covers burst bits 128 to 135, inside the sync field; a single wrong sync bit is
    // already refused.
    bad_sync[16] ^= 0x10;  // a sync bit
    EXPECT_EQ(decode_lc_burst(bad_sync, lc, cc, dt), 0);
    auto bad_data = good;
    bad_data[30] ^= 0x01;  // a BPTC bit
    EXPECT_EQ(decode_lc_burst(bad_data, lc, cc, dt), 0);
}

}  // namespace
}  // namespace corvane
