// SPDX-License-Identifier: GPL-2.0-or-later
// The master voice reader: vocoder frames, EMB and embedded link control of bursts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_master_reader_support.hpp"

namespace corvane::test {
namespace {

using MasterReaderVoice = MasterReaderFixture;

// FEC frame positions of A codeword bits 23..20 and of whitened B codeword bits 22..20.
const std::vector<unsigned> kAPositions = {0, 4, 8, 12};
const std::vector<unsigned> kBPositions = {25, 29, 33};

// Takes a of 0..4 and b of 0..3; a larger count would run past the end of its list. positions(2,
// 3) gives 0, 4, 25, 29, 33.
std::vector<unsigned> positions(int a, int b) {
    std::vector<unsigned> p(kAPositions.begin(), kAPositions.begin() + a);
    p.insert(p.end(), kBPositions.begin(), kBPositions.begin() + b);
    return p;
}

TEST_F(MasterReaderVoice, VocoderFramesBeyondRepairAreReplacedAndErrorsReported) {
    struct Case {
        unsigned frame;  // 0..2
        int errors_a;
        int errors_b;
        const char* ambe_line;  // nullptr: kept
        const char* ber_line;   // nullptr: none
    };
    // The rate is the A and B errors together over 141: 5 / 141 is 3.546099%. Beside two A errors,
    // two in B are still kept and a third gets the frame replaced. The row with four A errors
    // flips no B bit and still expects Err_B = 3: A is beyond its code's repair, and B's whitening
    // depends on A.
    const Case cases[] = {
        {0, 0, 0, nullptr, nullptr},
        {1, 2, 3, "AMBE 2, Err_A = 2 Err_B = 3\r\n", "BER : 3.546099%\r\n"},
        {2, 4, 0, "AMBE 3, Err_A = 4 Err_B = 3\r\n", "BER : 4.964539%\r\n"},
        {0, 1, 0, nullptr, "BER : 0.709220%\r\n"},
        {0, 2, 2, nullptr, "BER : 2.836879%\r\n"},
        {1, 3, 0, nullptr, "BER : 2.127660%\r\n"},
        {2, 0, 3, nullptr, "BER : 2.127660%\r\n"},
    };
    const CallIds ids;
    uint16_t n = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE("frame " + std::to_string(c.frame + 1) + " A " + std::to_string(c.errors_a) + " B " +
                     std::to_string(c.errors_b));
        // Read before n is counted up below, so the seeds run 41, 42, ... and each case has its
        // own bits.
        const Vocoders v = vocoders(40 + n);
        VoiceFrame f = master_burst(0, ids, n++, v);
        flip_fec_positions(f, c.frame, positions(c.errors_a, c.errors_b));
        testing::internal::CaptureStdout();
        feed_paced(f);
        const std::string out = testing::internal::GetCapturedStdout();
        const auto p = sent();
        ASSERT_EQ(p.size(), 1u);
        EXPECT_TRUE(pkt_signed(p[0]));
        EXPECT_EQ(count_of(out, "AMBE "), c.ambe_line ? 1u : 0u) << out;
        if (c.ambe_line) {
            EXPECT_EQ(count_of(out, c.ambe_line), 1u) << out;
        }
        EXPECT_EQ(count_of(out, "BER : "), c.ber_line ? 1u : 0u) << out;
        if (c.ber_line) {
            EXPECT_EQ(count_of(out, c.ber_line), 1u) << out;
        }
        for (unsigned k = 0; k < 3; ++k) {
            // v holds the bits from before the flips, so a kept frame with errors must come out
            // repaired, and its two neighbours untouched.
            if (k != c.frame || !c.ambe_line) {
                expect_vocoder(p[0], k, v[k]);
                continue;
            }
            // Four ones, 45 zeros and, in entry 49, the bad-frame bit that a kept frame has at 0.
            std::array<uint8_t, 50> silent{1, 1, 1, 1};
            silent[49] = 1;
            EXPECT_EQ(pkt_slot(p[0], k), silent);
        }
    }
}

TEST_F(MasterReaderVoice, InvalidEmbCarriesItsOwnEmbBitsAndTheLastValidEmbeddedBits) {
    const CallIds ids;
    uint16_t n = 1;
    auto burst = [&](int k, std::initializer_list<unsigned> flips = {}) {
        const uint16_t number = n++;
        VoiceFrame f = master_burst(k, ids, number, vocoders(number));
        flip_burst_bits(f, flips);
        feed_paced(f);
        auto p = sent();
        EXPECT_EQ(p.size(), 1u);
        // The lambda returns a value, so it cannot use ASSERT_EQ; 80 zero bytes keep the callers'
        // indexing in range when nothing was sent.
        return p.empty() ? Bytes(80) : p[0];
    };
    const std::array<uint8_t, 32> zero{};
    testing::internal::CaptureStdout();
    const Bytes first = burst(1, {108});  // colour code bit
    const std::string first_out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count_of(first_out, "No voice - maybe data.\r\n"), 1u);
    EXPECT_EQ(pkt_embedded(first), zero) << "nothing valid seen yet";
    // Bit 108 is the top bit of the EMB byte: burst B's 0x12 goes out as 0x92, not corrected.
    EXPECT_EQ(first[MOT_EMB], 0x92);

    testing::internal::CaptureStdout();
    // Ends with burst E, so fragment 3 is the last valid one when the broken bursts follow.
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(pkt_embedded(burst(k)), lc_fragment(ids, k - 1));
    const Bytes pi_flipped = burst(3, {112});       // PI bit
    const Bytes parity_flipped = burst(2, {150});   // a check bit
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count_of(out, "No voice - maybe data.\r\n"), 2u);
    // Burst D's own fragment would be 2; the broken EMB brings back E's instead.
    EXPECT_EQ(pkt_embedded(pi_flipped), lc_fragment(ids, 3));
    EXPECT_EQ(pi_flipped[MOT_EMB], 0x16 | 0x08);
    EXPECT_EQ(pkt_embedded(parity_flipped), lc_fragment(ids, 3));
    // Bit 150 lies in the EMB half after the embedded bits, outside this byte, so C's 0x16 is
    // unchanged.
    EXPECT_EQ(parity_flipped[MOT_EMB], 0x16);
    EXPECT_TRUE(pkt_signed(parity_flipped));
}

TEST_F(MasterReaderVoice, EmbeddedLinkControlIsShownOncePerCallWithTheDecodedIds) {
    const CallIds frame_ids;
    // Differs from the frames' own IDs, so the line printed can only come from the decoded
    // fragments.
    const CallIds lc_ids{1234567, 91, CALL_TYPE_GROUP};
    uint16_t n = 1;
    auto superframes = [&](int count) {
        for (int i = 0; i < 6 * count; ++i) feed_paced(master_burst(i % 6, frame_ids, n++, vocoders(i), &lc_ids));
    };
    testing::internal::CaptureStdout();
    feed_paced(master_header(frame_ids, n++));
    superframes(2);
    feed_paced(master_terminator(frame_ids, n++));
    feed_paced(master_header(frame_ids, n++));
    superframes(1);
    const std::string out = testing::internal::GetCapturedStdout();
    // LCSS 10 marks the last fragment, burst E's. Three superframes carry the LC, but the second
    // of the first call prints nothing: one line for each of the two calls.
    EXPECT_EQ(count_of(out, " EMB-Hardbits: CC:0001 PI:0 LCSS:10\r\n"), 2u) << out;
    EXPECT_EQ(count_of(out, " EMB-Decode Slot:2 DestID:91 SrcID:1234567\r\n"), 2u) << out;
    EXPECT_EQ(sent().size(), 2u + 12u + 1u + 6u);
}

TEST_F(MasterReaderVoice, BurstFKeepsItsTemplateEmbeddedBitsAndEmb) {
    const CallIds ids;
    // A middle field that would pass as burst B's: valid EMB, a real fragment.
    VoiceFrame f = master_burst(1, ids, 5, vocoders(3));
    // Only the type changes; the payload stays that of burst B.
    set_frame_burst_type(f, BURST_TYPE_F);
    VoiceFrame broken = master_burst(5, ids, 6, vocoders(4));
    // One bit in each EMB half and one embedded bit between them.
    flip_burst_bits(broken, {108, 120, 150});
    testing::internal::CaptureStdout();
    feed_paced(f);
    feed_paced(broken);
    const std::string out = testing::internal::GetCapturedStdout();
    const auto p = sent();
    ASSERT_EQ(p.size(), 2u);
    for (const Bytes& pkt : p) {
        EXPECT_EQ(pkt.size(), 67u);
        EXPECT_EQ(Bytes(pkt.begin() + MOT_EMBEDDED, pkt.begin() + MOT_EMB + 1), (Bytes{0, 0, 0, 0, 0x10}));
        EXPECT_TRUE(pkt_signed(pkt));
    }
    // The middle vocoder frame lies on both sides of the embedded field, so it would show damage
    // from replacing that field.
    expect_vocoder(p[0], 1, vocoders(3)[1]);
    EXPECT_EQ(out.find("No voice"), std::string::npos) << "F's EMB is not checked";
    // B's fragment is a first one and would have moved the collector on from -1.
    EXPECT_EQ(state.slot(2).converter().lc_collector.currentState, -1) << "F feeds no fragment";
}

}  // namespace
}  // namespace corvane::test
