// SPDX-License-Identifier: GPL-2.0-or-later
// A talker alias from the network: a superframe whose embedded LC is a talker
// alias LC gives burst E toward the repeater that LC in bytes 56..64; the
// other superframes and bursts keep the call's own IDs; the alias reaches the
// status board.
#include <gtest/gtest.h>

#include <vector>

#include "bridge/network_alias.hpp"
#include "dmr/embedded_lc.hpp"
#include "support/talker_alias_model.hpp"
#include "support/voice_calls.hpp"
#include "test_master_reader_support.hpp"

namespace corvane::test {
namespace {

TEST(NetworkAlias, OnlyATalkerAliasLcThatDecodesIsBurstELc) {
    const TaLcs alias = encode_talker_alias(0, ta_bytes("N0MJS Jonathan Naylor"), 21);
    FullLc other_set = alias[1];
    other_set[1] = 0x10;  // FLCO 5 of another feature set
    struct Case {
        const char* what;
        std::array<uint8_t, 128> block;
        bool is_alias;
    };
    std::array<uint8_t, 128> hit = embedded_lc_block(alias[2]);
    hit[40] ^= 1;  // one bit hit: its row's Hamming code fails
    const std::vector<Case> cases = {
        {"header", embedded_lc_block(alias[0]), true},
        {"block 3", embedded_lc_block(alias[3]), true},
        {"a voice call's LC", embedded_lc_block(make_voice_lc(FLCO_GROUP_VOICE, 91, 3100123)), false},
        {"another feature set", embedded_lc_block(other_set), false},
        {"a bit hit", hit, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FullLc lc{0xEE};
        EXPECT_EQ(network_alias_lc(c.block, lc), c.is_alias);
        if (c.is_alias) EXPECT_EQ(embedded_lc_block(lc), c.block);
        else EXPECT_EQ(lc[0], 0xEE) << "untouched";
    }
}

class NetworkAliasCall : public MasterReaderFixture {
protected:
    StatusBoard board;
    void SetUp() override {
        MasterReaderFixture::SetUp();
        ctx.board = &board;
        testing::internal::CaptureStdout();
    }
    void TearDown() override { testing::internal::GetCapturedStdout(); }
};

TEST_F(NetworkAliasCall, TheAliasSuperframesBurstECarriesItsLcAndTheIdsStayTheCalls) {
    const CallIds ids{3100456, 262, CALL_TYPE_GROUP};
    const TaLcs alias = encode_talker_alias(1, ta_bytes("DL1ABC Anna"), 11);
    // Superframes 1 and 3 carry the alias header and block 1 in their embedded LC.
    std::vector<VoiceFrame> call = master_call({.first = 10, .bursts = 30, .ids = ids});
    for (int sf : {1, 3})
        for (int k = 1; k <= 4; ++k) {
            VoiceFrame& f = call[static_cast<std::size_t>(1 + 6 * sf + k)];
            f = master_burst_with_lc(k, ids, get_le<2>(f.data() + FRAME_PACKET_NUMBER) & 0xFFFF,
                                     vocoders(static_cast<unsigned>(6 * sf + k)), alias[static_cast<std::size_t>(sf / 2)]);
        }
    for (const VoiceFrame& f : call) feed_paced(f);
    const std::vector<Bytes> got = sent();
    ASSERT_EQ(got.size(), call.size());

    const FullLc own = make_voice_lc(FLCO_GROUP_VOICE, ids.destination, ids.source);
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pkt_source(got[i]), ids.source);
        EXPECT_EQ(pkt_destination(got[i]), ids.destination);
        if (got[i].size() != VOICE_BURST_E_LEN) continue;
        const int sf = static_cast<int>(i - 1) / 6;
        const FullLc want = sf == 1 || sf == 3 ? alias[static_cast<std::size_t>(sf / 2)] : own;
        FullLc lc{};
        std::copy_n(got[i].begin() + MOT_E_LC, lc.size(), lc.begin());
        EXPECT_EQ(lc, want);
        EXPECT_TRUE(pkt_signed(got[i]));
    }
    BoardSnapshot snap;
    board.snapshot(snap);
    ASSERT_EQ(snap.heard_count, 1u);
    EXPECT_EQ(snap.heard[0].ids.source, ids.source);
    EXPECT_STREQ(snap.heard[0].talker_alias.data(), "DL1ABC Anna");
}

}  // namespace
}  // namespace corvane::test
