// SPDX-License-Identifier: GPL-2.0-or-later
// A master that counts its frames in byte 4 alone, end to end: across
// 255 -> 0 -> 1 every burst arrives and no "Ferr" line is printed; with its 0
// lost, the one skip is reported as "Ferr: 255 1" and the repeater gets a
// stand-in numbered 0 in its place.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "e2e_suite.hpp"
#include "record_queries.hpp"
#include "voice_record.hpp"

namespace corvane::e2e {
namespace {

using MasterCounter = ScenarioTest;

// The master's call of `src` after go.
PlayedCall call_of(const ScenarioRecord& r, uint32_t src) {
    double after = go_time(r);
    for (;;) {
        const PlayedCall c = call_after(r.master, after);
        if (c.started < 0) return c;
        for (const TimedLine& l : r.master)
            if (l.t == c.started && l.text.find(std::to_string(src)) != std::string::npos) return c;
        after = c.started;
    }
}

// The daemon's Ferr lines from the call's start to the master's next call (or the end).
std::vector<std::string> ferr_during(const ScenarioRecord& r, const PlayedCall& c) {
    const PlayedCall next = call_after(r.master, c.started);
    const double to = next.started < 0 ? NEVER : next.started;
    std::vector<std::string> out;
    for (const TimedLine& l : r.daemon)
        if (l.t >= c.started && l.t < to && l.text.rfind("Ferr: ", 0) == 0) out.push_back(l.text);
    return out;
}

// Packet numbers at the repeater from the run's only call of `src`.
std::vector<uint16_t> heard(const ScenarioRecord& r, uint32_t src) {
    std::set<uint16_t> numbers;
    for (const MotVoicePacket& p : with_source(motorola_voice(r.at_repeater, true), src)) numbers.insert(p.packet);
    return {numbers.begin(), numbers.end()};
}

TEST_F(MasterCounter, AcrossZeroEveryBurstArrivesAndNoSkipIsReported) {
    const ScenarioRecord& r = run();
    const PlayedCall c = call_of(r, COUNTER_THROUGH_ZERO.src);
    ASSERT_GT(c.sent, 0);
    ASSERT_EQ(c.first, 250);
    EXPECT_EQ(heard(r, COUNTER_THROUGH_ZERO.src),
              (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 250, 251, 252, 253, 254, 255}))
        << "header, 12 bursts and the terminator, numbered in byte 4 alone";
    EXPECT_TRUE(ferr_during(r, c).empty());
}

TEST_F(MasterCounter, ALostZeroIsTheOneSkip) {
    const ScenarioRecord& r = run();
    const PlayedCall c = call_of(r, COUNTER_LOST_ZERO.src);
    ASSERT_GT(c.sent, 0);
    EXPECT_EQ(heard(r, COUNTER_LOST_ZERO.src), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 250, 251, 252, 253, 254, 255}))
        << "the lost 0 stood in for, numbered in byte 4 alone";
    EXPECT_EQ(ferr_during(r, c), std::vector<std::string>{"Ferr: 255 1"});
}

}  // namespace
}  // namespace corvane::e2e
