// SPDX-License-Identifier: GPL-2.0-or-later
// A call from the network over a bad path, end to end: the master simulator
// delays each frame by its own 0..150 ms (so they overtake each other) and
// loses 3 % of the bursts, with a fixed seed. At the repeater every number of
// the call arrives once and in order, each lost burst as exactly one stand-in,
// and the status board's counts of the call are what the simulators saw.
// Counts and order only: how long anything took is bench/'s to print. The
// scenario moves on events (SCENARIO_LIMIT bounds it).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>

#include "e2e_suite.hpp"
#include "record_queries.hpp"
#include "scenarios.hpp"
#include "voice_record.hpp"

namespace corvane::e2e {
namespace {

using NetworkJitter = ScenarioTest;

TEST_F(NetworkJitter, EveryNumberOnceInOrderEachLostBurstStoodInForOnceAndTheBoardCountsAsTheSimulators) {
    const ScenarioRecord& r = run();
    std::set<uint16_t> lost;
    for (const TimedLine& l : r.master) {
        const auto at = l.text.find("loss: burst frame packet ");
        if (at != std::string::npos) lost.insert(static_cast<uint16_t>(std::stoul(l.text.substr(at + 25))));
    }
    ASSERT_FALSE(lost.empty()) << "the dice dropped nothing: the run tests nothing";
    // In the order they left the path.
    const std::vector<MasterVoiceFrame> sent = with_source(master_frames(r.at_master, false), JITTER_CALL.src);
    ASSERT_FALSE(sent.empty()) << "the master sent the call";
    uint16_t first = sent.front().packet, last = sent.front().packet;
    for (const MasterVoiceFrame& f : sent) {
        if (static_cast<int16_t>(f.packet - first) < 0) first = f.packet;
        if (static_cast<int16_t>(f.packet - last) > 0) last = f.packet;
    }
    std::set<uint16_t> bursts_sent;
    for (const MasterVoiceFrame& f : bursts_of(sent)) bursts_sent.insert(f.packet);
    std::vector<uint16_t> numbers;
    // A place with no frame yet right after a header gets a repeat of the
    // header, else a burst stand-in: both stand in (the simulator counts the bursts).
    std::set<uint16_t> stood_in, burst_stand_ins;
    for (const MotVoicePacket& p : with_source(motorola_voice(r.at_repeater, true), JITTER_CALL.src)) {
        numbers.push_back(p.packet);
        if (stand_in(p)) burst_stand_ins.insert(p.packet);
        if (stand_in(p) || (p.kind == MOT_KIND_HEADER && bursts_sent.count(p.packet))) stood_in.insert(p.packet);
    }
    std::vector<uint16_t> want;
    for (uint16_t n = first;; ++n) {
        want.push_back(n);
        if (n == last) break;
    }
    EXPECT_EQ(numbers, want) << "each number once, in the master's order";
    for (uint16_t n : lost) EXPECT_TRUE(stood_in.count(n)) << "lost burst " << n << " has its stand-in";
    // A frame later than the delay so far costs a stand-in too while the delay
    // grows; never more than a few of a call's 120 bursts.
    const std::size_t late = stood_in.size() - lost.size();
    EXPECT_LE(late, 12u) << stood_in.size() << " stand-ins for " << lost.size() << " lost";
    // Put back in order: overtaken on the path and neither lost nor stood in for.
    uint32_t overtaken = 0;
    std::set<uint16_t> seen;
    for (const MasterVoiceFrame& f : sent) {
        bool behind = false;
        for (uint16_t s : seen) behind = behind || static_cast<int16_t>(s - f.packet) > 0;
        if (behind && !stood_in.count(f.packet)) ++overtaken;
        seen.insert(f.packet);
    }
    EXPECT_GT(overtaken, 0u) << "nothing overtook: the run tests no reordering";

    // The repeater simulator's line for the call.
    const auto heard = std::find_if(r.repeater.begin(), r.repeater.end(), [](const TimedLine& l) {
        return l.text.find("heard: group " + std::to_string(JITTER_CALL.src)) != std::string::npos;
    });
    ASSERT_NE(heard, r.repeater.end());
    EXPECT_NE(heard->text.find(", 0 out of order, " + std::to_string(burst_stand_ins.size()) + " stand-ins"), std::string::npos)
        << heard->text;

    ASSERT_EQ(r.status.size(), 1u);
    ASSERT_FALSE(r.status[0].empty()) << "no /status.json from the daemon";
    const nlohmann::json status = nlohmann::json::parse(r.status[0], nullptr, false);
    ASSERT_FALSE(status.is_discarded()) << r.status[0];
    const nlohmann::json* call = nullptr;
    for (const nlohmann::json& c : status["last_heard"])
        if (c["direction"] == "network_to_repeater" && c["source"] == JITTER_CALL.src) call = &c;
    ASSERT_NE(call, nullptr) << status.dump(1);
    const nlohmann::json& c = *call;
    EXPECT_EQ(c["ended_by"], "terminator");
    EXPECT_EQ(c["concealed"], stood_in.size()) << c.dump();
    EXPECT_EQ(c["late"], late) << c.dump();
    EXPECT_EQ(c["reordered"], overtaken) << c.dump();
    // The numbers the converter never took: the lost ones and the late ones.
    EXPECT_EQ(c["frames_lost"], stood_in.size()) << c.dump();
    EXPECT_EQ(c["frames"], numbers.size() - stood_in.size()) << c.dump();
    report_figure("network_jitter_150ms_loss_3pct", std::to_string(numbers.size()) + " packets, " + std::to_string(lost.size()) +
                                                 " lost, " + std::to_string(stood_in.size()) + " stand-ins, " +
                                                 std::to_string(overtaken) + " put back in order");
}

}  // namespace
}  // namespace corvane::e2e
