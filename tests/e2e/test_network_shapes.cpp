// SPDX-License-Identifier: GPL-2.0-or-later
// Calls from the network in the shapes a path or another repeater gives them,
// end to end: a first burst that overtakes its header, a lost terminator, a
// stray old terminator in the middle of a call (between two bursts, or in a
// place of its own so the rest of the call is late), and the wake-up and sync frames
// other repeaters put around the voice. Whatever the shape, the repeater must
// get each call framed: its header first, every burst the master sent with its
// own voice, a terminator last, no break. What arrives is checked, kinds, order
// and counts; the hold is printed, bench/network_path.sh weighs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "e2e_suite.hpp"
#include "record_queries.hpp"
#include "scenarios.hpp"
#include "voice_record.hpp"

namespace corvane::e2e {
namespace {

using NetworkHeaderOvertaken = ScenarioTest;
using NetworkLostTerminator = ScenarioTest;
using NetworkStrayTerminator = ScenarioTest;
using NetworkLateTerminator = ScenarioTest;
using NetworkOtherRepeaterShape = ScenarioTest;

// What reached the repeater, a letter a packet: H header, b burst with its
// own voice or not, s stand-in, T terminator.
std::string arrivals(const CallAtRepeater& c) {
    std::string s;
    for (const MotVoicePacket& p : c.packets)
        s += p.kind == MOT_KIND_HEADER ? 'H' : p.kind == MOT_KIND_TERMINATOR ? 'T' : stand_in(p) ? 's' : 'b';
    return s;
}

// The master's voice frames of the call, as it sent them (after the path).
std::vector<MasterVoiceFrame> sent_by_master(const ScenarioRecord& r, uint32_t src) {
    return with_source(master_frames(r.at_master, false), src);
}

int bursts_sent(const std::vector<MasterVoiceFrame>& sent) { return static_cast<int>(bursts_of(sent).size()); }

// The call as the repeater got it, with its hold printed.
CallAtRepeater heard(const ScenarioRecord& r, const char* figure, uint32_t src) {
    CallAtRepeater c = call_at_repeater(r.at_repeater, r.at_master, src);
    char text[200];
    std::snprintf(text, sizeof text, "%zu packets, hold p50 %.3f ms, p99 %.3f ms, max %.3f ms, longest gap %.3f ms: ",
                  c.packets.size(), percentile(c.hold_ms, 50), percentile(c.hold_ms, 99), percentile(c.hold_ms, 100),
                  c.longest_gap_ms);
    report_figure(figure, text + arrivals(c));
    return c;
}

// Each place once, in order: every packet numbered one after the one before.
void expect_numbered_in_turn(const CallAtRepeater& c, const std::string& seen) {
    for (std::size_t i = 1; i < c.packets.size(); ++i)
        EXPECT_EQ(c.packets[i].packet, static_cast<uint16_t>(c.packets[i - 1].packet + 1)) << "packet " << i << ": " << seen;
}

// Header first, every burst sent with its own voice and none stood in for, a
// terminator last, and no break the repeater would run dry in.
void expect_framed_whole(const CallAtRepeater& c, int bursts, const std::string& seen) {
    EXPECT_EQ(mot_kind_name(c.first_kind), "voice header") << seen;
    EXPECT_EQ(mot_kind_name(c.last_kind), "voice terminator") << seen;
    EXPECT_EQ(c.bursts, bursts) << seen;
    EXPECT_EQ(c.own_voice, bursts) << seen;
    EXPECT_EQ(c.stand_ins, 0) << seen;
    EXPECT_EQ(c.gaps_over_90ms, 0) << "longest " << c.longest_gap_ms << " ms: " << seen;
    expect_numbered_in_turn(c, seen);
}

TEST_F(NetworkHeaderOvertaken, TheHeaderLeavesFirstAndOpensTheCallThenEveryBurst) {
    const ScenarioRecord& r = run();
    const std::vector<MasterVoiceFrame> sent = sent_by_master(r, OVERTAKEN_HEADER.src);
    ASSERT_GE(sent.size(), 2u);
    ASSERT_EQ(std::string() + sent[0].kind + sent[1].kind, "AH") << "burst A did not overtake the header: the run tests nothing";
    const CallAtRepeater c = heard(r, "overtaken_header_at_repeater", OVERTAKEN_HEADER.src);
    const std::string seen = arrivals(c);
    ASSERT_FALSE(c.packets.empty());
    EXPECT_EQ(c.packets.front().packet, sent[1].packet) << "the header's own number first: " << seen;
    expect_framed_whole(c, bursts_sent(sent), seen);
    EXPECT_EQ(count_lines(r.daemon, " SENDE EIN 1"), 1);
    EXPECT_EQ(count_lines(r.daemon, " SENDE AUS 1"), 1);
}

TEST_F(NetworkLostTerminator, AfterAtMostSixStandInsTheDaemonsOwnTerminatorEndsTheCall) {
    const ScenarioRecord& r = run();
    const std::vector<MasterVoiceFrame> sent = sent_by_master(r, LOST_TERMINATOR.src);
    ASSERT_FALSE(sent.empty());
    ASSERT_EQ(std::count_if(sent.begin(), sent.end(), [](const MasterVoiceFrame& f) { return f.kind == 'T'; }), 0);
    const CallAtRepeater c = heard(r, "lost_terminator_at_repeater", LOST_TERMINATOR.src);
    const std::string seen = arrivals(c);
    ASSERT_FALSE(c.packets.empty());
    EXPECT_EQ(mot_kind_name(c.first_kind), "voice header") << seen;
    EXPECT_EQ(c.own_voice, bursts_sent(sent)) << seen;
    // After the last burst the master sent: stand-ins, at most six, then the terminator, and nothing more.
    const auto last_own = std::find_if(c.packets.rbegin(), c.packets.rend(),
                                       [](const MotVoicePacket& p) { return p.kind == MOT_KIND_BURST && !stand_in(p); });
    ASSERT_NE(last_own, c.packets.rend()) << seen;
    const std::vector<MotVoicePacket> tail(last_own.base(), c.packets.end());
    ASSERT_FALSE(tail.empty()) << "nothing after the last burst: " << seen;
    const MotVoicePacket& end = tail.back();
    ASSERT_EQ(mot_kind_name(end.kind), "voice terminator") << seen;
    EXPECT_LE(tail.size() - 1, 6u) << seen;
    for (std::size_t i = 0; i + 1 < tail.size(); ++i) EXPECT_TRUE(stand_in(tail[i])) << seen;
    // Built from the call's link control, numbered and stamped as the next packet.
    const MotVoicePacket& before = *(c.packets.end() - 2);
    EXPECT_EQ(end.packet, static_cast<uint16_t>(before.packet + 1));
    EXPECT_EQ(end.timestamp, before.timestamp + 480);
    EXPECT_TRUE(end.id_block_ok);
    std::array<uint8_t, 9> lc{};
    std::copy_n(end.id_block.begin(), lc.size(), lc.begin());
    EXPECT_EQ(lc_fields(lc), (LcFields{.flco = 0, .fid = 0, .options = 0, .dst = 9, .src = LOST_TERMINATOR.src}));
    EXPECT_EQ(std::count_if(c.packets.begin(), c.packets.end(), [](const MotVoicePacket& p) { return p.kind == MOT_KIND_TERMINATOR; }), 1)
        << seen;
}

// The two terminators the master sent for the call: the stray, numbered behind
// the call's start, and the call's own.
std::pair<uint16_t, uint16_t> stray_and_own(const std::vector<MasterVoiceFrame>& sent) {
    std::vector<uint16_t> numbers;
    for (const MasterVoiceFrame& f : sent)
        if (f.kind == 'T') numbers.push_back(f.packet);
    EXPECT_EQ(numbers.size(), 2u) << "the stray and the call's own";
    if (numbers.size() != 2) return {0, 0};
    EXPECT_LT(static_cast<int16_t>(numbers[0] - sent.front().packet), 0) << "the stray is numbered behind the call's start";
    return {numbers[0], numbers[1]};
}

// Of a call that arrived: the stray passed not, and the call's own terminator came last.
void expect_stray_dropped(const CallAtRepeater& c, uint16_t stray, uint16_t own, const std::string& seen) {
    EXPECT_EQ(c.packets.back().packet, own) << seen;
    for (const MotVoicePacket& p : c.packets) EXPECT_NE(p.packet, stray) << seen;
}

TEST_F(NetworkStrayTerminator, TheStrayEndsNothingEveryBurstPlaysAndTheCallsOwnTerminatorEndsIt) {
    const ScenarioRecord& r = run();
    const std::vector<MasterVoiceFrame> sent = sent_by_master(r, STRAY_TERMINATOR.src);
    const auto [stray, own] = stray_and_own(sent);
    ASSERT_FALSE(HasFailure());
    const CallAtRepeater c = heard(r, "stray_terminator_at_repeater", STRAY_TERMINATOR.src);
    const std::string seen = arrivals(c);
    expect_framed_whole(c, bursts_sent(sent), seen);
    ASSERT_FALSE(c.packets.empty());
    expect_stray_dropped(c, stray, own, seen);
    EXPECT_EQ(count_lines(r.daemon, " SENDE EIN "), 1);
    EXPECT_EQ(count_lines(r.daemon, " SENDE AUS "), 1);
    EXPECT_EQ(count_lines(r.daemon, "SENDE TIMEOUT"), 0);
}

TEST_F(NetworkLateTerminator, ACall60msBehindItsGridAfterTheStrayIsStillFramedAndEndedByItsOwnTerminator) {
    const ScenarioRecord& r = run();
    const std::vector<MasterVoiceFrame> sent = sent_by_master(r, STRAY_QUEUED.src);
    const auto [stray, own] = stray_and_own(sent);
    ASSERT_FALSE(HasFailure());
    const CallAtRepeater c = heard(r, "late_terminator_at_repeater", STRAY_QUEUED.src);
    const std::string seen = arrivals(c);
    ASSERT_FALSE(c.packets.empty());
    EXPECT_EQ(mot_kind_name(c.first_kind), "voice header") << seen;
    EXPECT_EQ(mot_kind_name(c.last_kind), "voice terminator") << seen;
    expect_stray_dropped(c, stray, own, seen);
    // Each place once, in order; a burst that came after its stand-in left stays
    // dropped, and the delay grows by 25 ms a packet to the 60 ms: at most three.
    expect_numbered_in_turn(c, seen);
    EXPECT_EQ(c.own_voice + c.stand_ins, bursts_sent(sent)) << seen;
    EXPECT_LE(c.stand_ins, 3) << seen;
    // While the delay grows a place may come 85 ms after the one before, by
    // the daemon's own rule: too near 90 ms for a loaded machine. A break of
    // two places is none of the daemon's and far beyond its noise.
    EXPECT_LT(c.longest_gap_ms, 2 * 60.0) << seen;
    EXPECT_EQ(count_lines(r.daemon, " SENDE AUS 1"), 1);
    EXPECT_EQ(count_lines(r.daemon, "SENDE TIMEOUT"), 0);
}

TEST_F(NetworkOtherRepeaterShape, WakeUpAndSyncFramesPassNoBurstAndEveryBurstPlaysWithItsOwnVoice) {
    const ScenarioRecord& r = run();
    const std::vector<MasterVoiceFrame> sent = sent_by_master(r, OTHER_REPEATER_SHAPE.src);
    std::string shape;  // W wake-up, S sync, the rest by kind
    for (const MasterVoiceFrame& f : sent) {
        const std::vector<uint8_t>& b = f.d->bytes;
        if (b[8] == 0x42 && f.packet == 0) shape += b[19] == 0xDD ? 'W' : b[19] == 0xEE ? 'S' : '?';
        else shape += f.kind;
    }
    ASSERT_EQ(shape, "WWHABCDSEFABCDSEFABCDSEFT") << "the master sent the shape";
    const CallAtRepeater c = heard(r, "other_repeater_shape_at_repeater", OTHER_REPEATER_SHAPE.src);
    const std::string seen = arrivals(c);
    expect_framed_whole(c, bursts_sent(sent), seen);
    for (const MotVoicePacket& p : c.packets) EXPECT_NE(p.packet, 0) << "a frame numbered 0 passed: " << seen;
}

}  // namespace
}  // namespace corvane::e2e
