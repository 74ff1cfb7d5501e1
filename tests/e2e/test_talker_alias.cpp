// SPDX-License-Identifier: GPL-2.0-or-later
// Talker alias through the real daemon, both ways. The repeater's call comes
// as current firmware sends it (a new stream every superframe, alias bytes in
// the ID fields of every other one): at the master every frame names the real
// IDs, every superframe's embedded LC is the call's or a talker alias LC, and
// the alias header arrives a superframe after the repeater reported it. The
// master's call carries the alias in its embedded LC: toward the repeater
// those superframes' burst E carries it, the IDs stay the call's. The status
// board shows one call each way with its alias.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>

#include "dmr/embedded_lc.hpp"
#include "dmr/talker_alias.hpp"
#include "e2e_suite.hpp"
#include "motorola/voice_packet.hpp"
#include "scenarios.hpp"
#include "voice_record.hpp"

namespace corvane::e2e {
namespace {

using TalkerAlias = ScenarioTest;

constexpr std::size_t kBurstE = 4;

FullLc own_lc(const CallPlan& c, uint32_t dst) { return make_voice_lc(FLCO_GROUP_VOICE, dst, c.src); }

// The LC each superframe's bursts B..E carry (FLCO 0x3F where it does not
// decode); frames are the call's bursts, from its first A.
std::vector<FullLc> superframe_lcs(const std::vector<MasterVoiceFrame>& bursts) {
    std::vector<FullLc> out;
    for (std::size_t a = 0; a + 5 < bursts.size(); a += 6) {
        std::array<uint8_t, 128> raw{};
        for (std::size_t k = 1; k <= 4; ++k) std::copy_n(bursts[a + k].middle.begin() + 8, 32, raw.begin() + 32 * (k - 1));
        FullLc lc{};
        out.push_back(check_embedded_lc(raw.data(), lc) == EmbeddedLcCheck::ok ? lc : FullLc{0x3F});
    }
    return out;
}

// The status board read at the run's end: one call that way, from the
// call's source, with its alias.
void expect_one_heard_with_alias(const ScenarioRecord& r, const char* direction, const CallPlan& call, const char* alias) {
    ASSERT_FALSE(r.status.empty() || r.status[0].empty()) << "no /status.json";
    const nlohmann::json status = nlohmann::json::parse(r.status[0], nullptr, false);
    ASSERT_FALSE(status.is_discarded()) << r.status[0];
    const nlohmann::json* h = nullptr;
    int calls = 0;
    for (const nlohmann::json& c : status["last_heard"])
        if (c["direction"] == direction) h = &c, ++calls;
    ASSERT_EQ(calls, 1) << "one call, not one a stream";
    EXPECT_EQ((*h)["source"], call.src);
    EXPECT_EQ((*h)["talker_alias"], alias);
}

TEST_F(TalkerAlias, AFirmwareShapedCallReachesTheMasterWithItsIdsSteadyAndItsAlias) {
    const ScenarioRecord& r = run();
    // The repeater did send the firmware's shape: byte 5 counting up, alias bytes in 6..11.
    const std::vector<MotVoicePacket> sent = motorola_voice(r.at_repeater, false);
    std::set<uint8_t> streams;
    std::size_t alias_ids = 0;
    for (const MotVoicePacket& p : sent) {
        streams.insert(p.seq);
        if (p.src != ALIAS_MOTOROLA.src) ++alias_ids;
    }
    ASSERT_EQ(streams.size(), static_cast<std::size_t>(ALIAS_SUPERFRAMES) + 1) << "a stream a superframe";
    ASSERT_EQ(alias_ids, 6u * (ALIAS_SUPERFRAMES / 2)) << "alias bytes in the IDs of superframes 1, 3, 5";

    const std::vector<MasterVoiceFrame> got = master_frames(r.at_master, true);
    ASSERT_EQ(got.size(), sent.size()) << "a frame a packet (the header's a sync frame)";
    for (const MasterVoiceFrame& f : got) {
        EXPECT_EQ(f.src, ALIAS_MOTOROLA.src) << f.kind << " packet " << f.packet;
        EXPECT_EQ(f.dst, 91u) << f.kind << " packet " << f.packet;
    }
    const std::vector<FullLc> lcs = superframe_lcs(bursts_of(got));
    ASSERT_EQ(lcs.size(), static_cast<std::size_t>(ALIAS_SUPERFRAMES));
    int first_alias_header = -1;
    for (std::size_t k = 0; k < lcs.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(lcs[k] == own_lc(ALIAS_MOTOROLA, 91) || is_talker_alias_lc(lcs[k]))
            << "the call's own LC or a talker alias LC, FLCO " << int{lc_flco(lcs[k])};
        if (first_alias_header < 0 && lc_flco(lcs[k]) == FLCO_TALKER_ALIAS_HEADER) first_alias_header = static_cast<int>(k);
    }
    EXPECT_EQ(first_alias_header, 2) << "reported in superframe 1's burst E, carried in superframe 2";

    expect_one_heard_with_alias(r, "repeater_to_network", ALIAS_MOTOROLA, ALIAS_OF_MOTOROLA);
}

TEST_F(TalkerAlias, ANetworkCallsAliasSuperframesGiveBurstEItsLcAndTheStatusItsText) {
    const ScenarioRecord& r = run();
    const std::vector<MotVoicePacket> heard = motorola_voice(r.at_repeater, true);
    ASSERT_EQ(heard.size(), static_cast<std::size_t>(2 + 6 * ALIAS_SUPERFRAMES));
    std::size_t burst = 0, alias_lcs = 0;
    for (const MotVoicePacket& p : heard) {
        EXPECT_EQ(p.src, ALIAS_MASTER.src) << "packet " << p.packet;
        EXPECT_EQ(p.dst, 92u) << "packet " << p.packet;
        if (p.kind != MOT_KIND_BURST) continue;
        const std::size_t k = burst++;
        if (k % 6 != kBurstE) continue;
        FullLc lc{};
        ASSERT_EQ(p.d->bytes.size(), VOICE_BURST_E_LEN);
        std::copy_n(p.d->bytes.begin() + MOT_E_LC, lc.size(), lc.begin());
        const bool alias_superframe = (k / 6) % 2 == 1;
        if (alias_superframe) {
            EXPECT_TRUE(is_talker_alias_lc(lc)) << "superframe " << k / 6;
            alias_lcs += is_talker_alias_lc(lc);
        } else {
            EXPECT_EQ(lc, own_lc(ALIAS_MASTER, 92)) << "superframe " << k / 6;
        }
    }
    EXPECT_EQ(alias_lcs, static_cast<std::size_t>(ALIAS_SUPERFRAMES / 2));

    expect_one_heard_with_alias(r, "network_to_repeater", ALIAS_MASTER, ALIAS_OF_MASTER);
}

}  // namespace
}  // namespace corvane::e2e
