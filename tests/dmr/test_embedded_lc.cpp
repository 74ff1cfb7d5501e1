// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dmr/decode48bit.hpp"
#include "support/hex.hpp"

namespace corvane {
namespace {

using Lc = std::array<uint8_t, 9>;  // control bytes, destination, source
using Block = std::array<uint8_t, 128>;
using Three = std::array<uint8_t, 3>;

Block encode(const Lc& lc) {
    Block out{};
    // The preset 7 is no bit value, so an entry the encoder skipped would fail the comparison with
    // reference_block.
    out.fill(7);
    encode_MultiBlockEmbeddedLC(lc.data(), lc.data() + 3, lc.data() + 6, out.data());
    return out;
}

std::array<uint8_t, 72> lc_bits(const Lc& lc) {
    std::array<uint8_t, 72> bits{};
    // Highest bit of each byte first: the lowest bit of byte 5 becomes entry 47.
    for (int i = 0; i < 72; ++i) bits[i] = (lc[i / 8] >> (7 - i % 8)) & 1u;
    return bits;
}

// Four bits per hex digit, transmitted bit 0 first, a space after each fragment.
std::string to_hex(const Block& bits) {
    std::string text;
    for (int k = 0; k < 4; ++k)
        text += (k > 0 ? " " : "") + test::bits_to_hex(std::span<const uint8_t>(bits.data() + 32 * k, 32));
    return text;
}

// The block built bit by bit from the matrix layout: rows 0..6 of link control bits and
// checksum bits, Hamming parity, column parity row, then read out column by column.
Block reference_block(const Lc& lc, int checksum) {
    const auto bits = lc_bits(lc);
    std::array<uint8_t, 128> m{};
    int next = 0;
    for (int r = 0; r < 7; ++r) {
        // Two rows of 11 and five of 10 take the 72 link control bits; column 10 of rows 2 to 6
        // holds the checksum, highest bit first. It has to be in place before the Hamming call,
        // whose parity covers the first 11 columns.
        for (int c = 0; c < (r < 2 ? 11 : 10); ++c) m[16 * r + c] = bits[next++];
        if (r >= 2) m[16 * r + 10] = (checksum >> (6 - r)) & 1;
        hamming16114encode(&m[16 * r], &m[16 * r + 11]);
    }
    // Runs after the rows are complete, so the parity row also covers the Hamming columns.
    for (int c = 0; c < 16; ++c)
        for (int r = 0; r < 7; ++r) m[112 + c] ^= m[16 * r + c];
    Block out{};
    // Since 16 * 8 is 1 modulo 127, entry j comes from row j % 8, column j / 8: j = 9 reads m[17].
    // Entry 127 would wrap to 0, so it is named separately.
    for (int j = 0; j < 128; ++j) out[j] = m[j == 127 ? 127 : (16 * j) % 127];
    return out;
}

// Computed from whole bytes, independently of crcFiveBit, which takes a bit array. The result is 0
// to 30.
int sum_mod_31(const Lc& lc) {
    int sum = 0;
    for (uint8_t b : lc) sum += b;
    return sum % 31;
}

Lc random_lc(std::mt19937& rng, bool random_control) {
    Lc lc{};
    for (size_t i = 0; i < lc.size(); ++i) lc[i] = (i < 3 && !random_control) ? 0 : static_cast<uint8_t>(rng());
    return lc;
}

// addData outputs, preset so that a write shows.
struct Outputs {
    Three ctrl{0xA5, 0xA5, 0xA5}, dest{0xA5, 0xA5, 0xA5}, src{0xA5, 0xA5, 0xA5};
    Lc joined() const {
        return {ctrl[0], ctrl[1], ctrl[2], dest[0], dest[1], dest[2], src[0], src[1], src[2]};
    }
};
const Lc UNTOUCHED = Outputs{}.joined();

int add(EmbeddedLcCollector& collector, const uint8_t* fragment, int lcss, Outputs& out) {
    return addData(collector, fragment, lcss, out.ctrl.data(), out.dest.data(), out.src.data());
}

// Feeds the four fragments as bursts B to E; returns the results.
std::vector<int> feed_block(EmbeddedLcCollector& collector, const Block& block, Outputs& out) {
    std::vector<int> results;
    // LCSS 1 opens a block, 3 continues it and 2 closes it; for an intact block the results are 2,
    // 2, 2 and then 1.
    const int lcss[4] = {1, 3, 3, 2};
    for (int k = 0; k < 4; ++k) results.push_back(add(collector, block.data() + 32 * k, lcss[k], out));
    return results;
}

// --- Hamming(16,11,4) and the checksum ---

TEST(Hamming16114, CodeHasMinimumDistanceFour) {
    std::vector<uint16_t> codewords;
    for (uint32_t d = 0; d < 2048; ++d) {
        std::array<uint8_t, 16> row{};
        for (int k = 0; k < 11; ++k) row[k] = (d >> (10 - k)) & 1u;
        hamming16114encode(row.data(), row.data() + 11);
        // The first row entry ends up as bit 15, the same layout the loop over v uses below, so
        // the words can be looked up directly.
        uint16_t word = 0;
        for (uint8_t bit : row) word = static_cast<uint16_t>(word << 1 | bit);
        codewords.push_back(word);
    }
    int min_distance = 16;
    for (size_t a = 0; a < codewords.size(); ++a)
        for (size_t b = a + 1; b < codewords.size(); ++b)
            min_distance = std::min(min_distance, std::popcount(static_cast<unsigned>(codewords[a] ^ codewords[b])));
    EXPECT_EQ(min_distance, 4);

    // The check accepts exactly these words.
    std::sort(codewords.begin(), codewords.end());
    int wrong = 0;
    for (uint32_t v = 0; v < 0x10000; ++v) {
        std::array<uint8_t, 16> row{};
        for (int k = 0; k < 16; ++k) row[k] = (v >> (15 - k)) & 1u;
        const bool listed = std::binary_search(codewords.begin(), codewords.end(), static_cast<uint16_t>(v));
        wrong += hamming16114(row.data()) != (listed ? 1 : 0);
    }
    EXPECT_EQ(wrong, 0);
}

TEST(CrcFiveBit, OnlyExactOnesCount) {
    // The bytes 0xFF, 1 and 2 add up to 258, which leaves 10.
    auto bits = lc_bits({0xFF, 0, 0, 0, 0, 1, 0, 0, 2});
    EXPECT_EQ(crcFiveBit(bits.data()), 258 % 31);
    // Entries that are not 1 become 2; a sum that used the raw values would change.
    for (auto& b : bits) b = b == 1 ? 1 : 2;
    EXPECT_EQ(crcFiveBit(bits.data()), 258 % 31);
    bits.fill(0xFF);
    EXPECT_EQ(crcFiveBit(bits.data()), 0);
}

// --- Encoder ---

TEST(EncodeMultiBlockEmbeddedLC, CheckValues) {
    struct Case {
        Lc lc;
        int checksum;
        const char* hex;
    };
    // In the first case the 1 in byte 5 is link control bit 47, which lands in row 4, column 5,
    // and is sent as bit 8 * 5 + 4 = 44. Bit 47 of the block is that column's parity, so the
    // second fragment reads 00090000. Nine bytes of 0xFF sum to 2295, which leaves 1.
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 1, 0, 0, 2}, 3, "00000000 00090000 0300060a 030f060c"},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, "00000000 00000000 00000000 00000000"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1, "ffffffff ffffffff ffffc3ff ffc3c3c3"},
    };
    for (const auto& c : cases) {
        const auto bits = lc_bits(c.lc);
        EXPECT_EQ(crcFiveBit(bits.data()), c.checksum);
        EXPECT_EQ(to_hex(encode(c.lc)), c.hex);
    }
}

TEST(EncodeMultiBlockEmbeddedLC, MatchesTheBitLevelConstruction) {
    std::mt19937 rng(16114);
    for (int trial = 0; trial < 500; ++trial) {
        const Lc lc = random_lc(rng, true);
        ASSERT_EQ(encode(lc), reference_block(lc, sum_mod_31(lc))) << trial;
    }
}

// --- Collector and decoder ---

TEST(AddData, RoundTripsRandomIds) {
    std::mt19937 rng(31);
    // One collector serves all blocks, so anything left over from one block would show in the
    // next.
    EmbeddedLcCollector collector;
    for (int trial = 0; trial < 2000; ++trial) {
        // Even trials keep the control bytes zero, odd ones fill all nine at random.
        const Lc lc = random_lc(rng, trial % 2 == 1);
        Outputs out;
        EXPECT_EQ(feed_block(collector, encode(lc), out), (std::vector<int>{2, 2, 2, 1}));
        ASSERT_EQ(out.joined(), lc) << trial;
        EXPECT_EQ(collector.currentState, 0);
    }
}

TEST(AddData, FollowsTheStateTable) {
    constexpr int ZERO = -1;  // an all-zero fragment
    // A fresh collector is in state -1; 1, 2 and 3 count the stored fragments, and 0 follows a
    // closed block. A dropped fragment also returns 2, so the state and rawLC have to tell it from
    // a stored one.
    struct Step {
        int fragment;  // 0..3 of the block, or ZERO
        int lcss;
        int result;
        int state_after;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"in order", {{0, 1, 2, 1}, {1, 3, 2, 2}, {2, 3, 2, 3}, {3, 2, 1, 0}}},
        {"early last is dropped",
         {{0, 1, 2, 1}, {1, 3, 2, 2}, {3, 2, 2, 2}, {2, 3, 2, 3}, {3, 2, 1, 0}}},
        {"no first fragment", {{1, 3, 2, -1}, {3, 2, 2, -1}, {2, 3, 2, -1}}},
        {"first restarts", {{0, 1, 2, 1}, {1, 3, 2, 2}, {0, 1, 2, 1}, {1, 3, 2, 2}, {2, 3, 2, 3}, {3, 2, 1, 0}}},
        {"third continuation is dropped",
         {{0, 1, 2, 1}, {1, 3, 2, 2}, {2, 3, 2, 3}, {3, 3, 2, 3}, {3, 2, 1, 0}}},
        {"closed block needs a new first",
         {{0, 1, 2, 1}, {1, 3, 2, 2}, {2, 3, 2, 3}, {3, 2, 1, 0}, {1, 3, 2, 0}, {2, 3, 2, 0}, {3, 2, 2, 0}}},
        {"single fragment leaves the state", {{0, 1, 2, 1}, {ZERO, 0, 2, 1}, {1, 3, 2, 2}, {2, 3, 2, 3}, {3, 2, 1, 0}}},
    };
    const Lc lc = {0, 0, 0, 0x00, 0x0C, 0x35, 0x23, 0x45, 0x67};
    const Block block = encode(lc);
    const std::array<uint8_t, 32> zero{};
    for (const auto& c : cases) {
        EmbeddedLcCollector collector;
        testing::internal::CaptureStdout();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            const Block raw_before = collector.rawLC;
            const int state_before = collector.currentState;
            // Fresh presets for each step, so a write by a step that should not decode is caught.
            Outputs out;
            const uint8_t* fragment = s.fragment == ZERO ? zero.data() : block.data() + 32 * s.fragment;
            EXPECT_EQ(add(collector, fragment, s.lcss, out), s.result) << c.name << " step " << i;
            EXPECT_EQ(collector.currentState, s.state_after) << c.name << " step " << i;
            EXPECT_EQ(out.joined(), s.result == 1 ? lc : UNTOUCHED) << c.name << " step " << i;
            // An unchanged state means the fragment was dropped, and rawLC has to stay as it was.
            // LCSS 1 is exempt because a repeated first fragment would leave the state at 1 even
            // when stored.
            if (s.lcss != 1 && collector.currentState == state_before) {
                EXPECT_EQ(collector.rawLC, raw_before) << c.name << " step " << i << ": nothing stored";
            }
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.name;
    }
}

TEST(AddData, SingleFragmentIsPrintedUnlessZero) {
    std::array<uint8_t, 32> fragment{};
    std::string digits;
    for (int i = 0; i < 32; ++i) {
        fragment[i] = (0xC0FFEE01u >> (31 - i)) & 1u;
        digits += static_cast<char>('0' + fragment[i]);
    }
    std::array<uint8_t, 32> with_two{};
    with_two[4] = 2;  // not a bit array, but not zero either: printed as the values held
    std::string digits_two(32, '0');
    digits_two[4] = '2';
    const std::array<uint8_t, 32> zero{};

    const std::pair<const std::array<uint8_t, 32>*, std::string> cases[] = {
        {&fragment, "Single Data: " + digits + "\r\n"},
        {&with_two, "Single Data: " + digits_two + "\r\n"},
        {&zero, ""},
    };
    for (const auto& [frag, expected] : cases) {
        EmbeddedLcCollector collector;
        // Starting mid-block shows that a single fragment disturbs neither the state nor rawLC.
        collector.currentState = 2;
        const Block raw_before = collector.rawLC;
        Outputs out;
        testing::internal::CaptureStdout();
        EXPECT_EQ(add(collector, frag->data(), 0, out), 2);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
        EXPECT_EQ(collector.currentState, 2);
        EXPECT_EQ(collector.rawLC, raw_before);
        EXPECT_EQ(out.joined(), UNTOUCHED);
    }
}

TEST(DecodeMultiBlockEmbeddedLC, EverySingleFlippedBit) {
    // Link control bit 0 (the protect flag) is 0 here.
    const Lc lc = {0x03, 0x10, 0x20, 0x12, 0x34, 0x56, 0xAB, 0xCD, 0xEF};
    const Block block = encode(lc);
    for (int j = 0; j < 128; ++j) {
        Block damaged = block;
        damaged[j] ^= 1;
        const int row = j % 8;  // sent column by column
        // The number in the message is the row's first matrix index: j = 11 is in row 3 and gives
        // 48.
        std::string expected;
        if (row == 0 && j != 0)
            expected = " -> Hamming1 0 failed\r\n";
        else if (row >= 1 && row <= 6)
            expected = " -> Hamming " + std::to_string(16 * row) + " failed\r\n";
        // Of the 128 flips 17 decode: bit 0 and the 16 in the parity row.
        const bool decodes = expected.empty();  // bit 0 set back to 0, or the ignored parity row
        if (!decodes) expected += "Bad Embedded Multi Block LC\r\n";

        EmbeddedLcCollector collector;
        Outputs out;
        testing::internal::CaptureStdout();
        const auto results = feed_block(collector, damaged, out);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), expected) << "bit " << j;
        EXPECT_EQ(results.back(), decodes ? 1 : 0) << "bit " << j;
        EXPECT_EQ(out.joined(), decodes ? lc : UNTOUCHED) << "bit " << j;
        // A block that fails to decode is closed too, so the next one has to begin with a first
        // fragment.
        EXPECT_EQ(collector.currentState, 0);
    }
}

TEST(DecodeMultiBlockEmbeddedLC, FirstBitSetIsNotRepaired) {
    const Lc lc = {0x80, 0, 0, 0, 0, 9, 0, 0, 1};  // protect flag set
    Block block = encode(lc);
    Outputs out;
    EXPECT_EQ(decode_MultiBlockEmbeddedLC(block.data(), out.ctrl.data(), out.dest.data(), out.src.data()), 1);
    EXPECT_EQ(out.joined(), lc);

    // Clearing the first bit leaves row 0 with one wrong bit, and the decoder's repair only goes
    // from 1 to 0.
    block[0] = 0;
    Outputs untouched;
    testing::internal::CaptureStdout();
    EXPECT_EQ(decode_MultiBlockEmbeddedLC(block.data(), untouched.ctrl.data(), untouched.dest.data(),
                                          untouched.src.data()),
              0);
    // The decoder is called directly here, so the line about the bad block, seen when fragments go
    // through addData, is absent.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " -> Hamming1 0 failed\r\n");
    EXPECT_EQ(untouched.joined(), UNTOUCHED);
}

TEST(DecodeMultiBlockEmbeddedLC, ChecksumMismatchIsRejected) {
    const Lc lc = {0, 0, 0, 0x00, 0x00, 0x09, 0x2F, 0x00, 0x01};
    const int right = sum_mod_31(lc);
    // The bytes sum to 57, so the right checksum is 26 and the wrong ones are 27, 10, 27 and 31,
    // the last a value no sum modulo 31 gives.
    for (int wrong : {right ^ 1, right ^ 0x10, (right + 1) % 31, 31}) {
        EmbeddedLcCollector collector;
        Outputs out;
        testing::internal::CaptureStdout();
        // reference_block computes the Hamming parity over the wrong checksum, so the rows pass
        // and the checksum alone causes the rejection.
        EXPECT_EQ(feed_block(collector, reference_block(lc, wrong), out).back(), 0) << wrong;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "5bit-CRC failed\r\nBad Embedded Multi Block LC\r\n");
        EXPECT_EQ(out.joined(), UNTOUCHED);
    }
}

TEST(DecodeMultiBlockEmbeddedLC, OnlyExactOnesCount) {
    const Lc lc = {0, 0, 0, 0x00, 0x00, 0x09, 0x00, 0x00, 0x01};
    Block block = encode(lc);
    // 0xFE is nonzero, so a test for nonzero would read these zeros as ones.
    for (auto& b : block)
        if (b == 0) b = 0xFE;
    Outputs out;
    EXPECT_EQ(decode_MultiBlockEmbeddedLC(block.data(), out.ctrl.data(), out.dest.data(), out.src.data()), 1);
    EXPECT_EQ(out.joined(), lc);

    // Rows 0 and 7 are skipped because a flip at bit 0 can be repaired and the parity row is not
    // checked.
    int one = 0;  // a one in rows 1..6
    while (one < 128 && (block[one] != 1 || one % 8 == 0 || one % 8 == 7)) ++one;
    // Stops the test before block[one] could index past the end.
    ASSERT_LT(one, 128);
    block[one] = 2;
    testing::internal::CaptureStdout();
    // The outputs still hold the earlier success, so the return value and the message are what is
    // checked.
    EXPECT_EQ(decode_MultiBlockEmbeddedLC(block.data(), out.ctrl.data(), out.dest.data(), out.src.data()), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("failed"), std::string::npos);
}

}  // namespace
}  // namespace corvane
