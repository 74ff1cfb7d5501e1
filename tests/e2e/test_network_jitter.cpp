// SPDX-License-Identifier: GPL-2.0-or-later
// A call from the network over a bad path, end to end: the master simulator
// delays each frame by its own 0..150 ms (so they overtake each other) and
// loses 3 % of the bursts, with a fixed seed. At the repeater every number of
// the call arrives once and in order, each lost burst as exactly one stand-in.
// Counts and order only: how long anything took is bench/'s to print. The call
// is 7.3 s, timed from the login (go); the run ends on the repeater's line for
// it, within the scenarios' limit, which no loaded two-core machine comes near.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "e2e_suite.hpp"
#include "expected.hpp"
#include "record_queries.hpp"
#include "scenarios.hpp"
#include "voice_record.hpp"

namespace corvane::e2e {
namespace {

using NetworkJitter = ScenarioTest;

// A burst (kind 10) whose three vocoder frames are all marked bad.
bool stand_in(const MotVoicePacket& p) { return p.kind == 10 && p.bad[0] + p.bad[1] + p.bad[2] == 3; }

TEST_F(NetworkJitter, EveryNumberOnceInOrderAndEachLostBurstStoodInForOnce) {
    const ScenarioRecord& r = run();
    const PlayedCall c = call_after(r.master, go_time(r));
    ASSERT_GT(c.sent, 0) << "the master sent the call";
    std::set<uint16_t> lost;
    for (const TimedLine& l : r.master) {
        const auto at = l.text.find("loss: burst frame packet ");
        if (at != std::string::npos) lost.insert(static_cast<uint16_t>(std::stoul(l.text.substr(at + 25))));
    }
    ASSERT_FALSE(lost.empty()) << "the dice dropped nothing: the run tests nothing";
    std::vector<uint16_t> numbers;
    std::set<uint16_t> stood_in;
    for (const MotVoicePacket& p : with_source(motorola_voice(r.at_repeater, true), JITTER_MASTER.src)) {
        numbers.push_back(p.packet);
        if (stand_in(p)) stood_in.insert(p.packet);
    }
    std::vector<uint16_t> want;
    for (int i = 0; i < c.frames(); ++i) want.push_back(static_cast<uint16_t>(c.first + i));
    EXPECT_EQ(numbers, want) << "each number once, in the master's order";
    for (uint16_t n : lost) EXPECT_TRUE(stood_in.count(n)) << "lost burst " << n << " has its stand-in";
    // A frame later than the delay so far costs a stand-in too while the delay
    // grows; never more than a few of a call's 120 bursts.
    const std::size_t late = stood_in.size() - lost.size();
    EXPECT_LE(late, 12u) << stood_in.size() << " stand-ins for " << lost.size() << " lost";
    report_figure("network_jitter_150ms_loss_3pct", std::to_string(numbers.size()) + " packets, " + std::to_string(lost.size()) +
                                                 " lost, " + std::to_string(stood_in.size()) + " stand-ins");
}

}  // namespace
}  // namespace corvane::e2e
