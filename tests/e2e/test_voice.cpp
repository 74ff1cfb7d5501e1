// SPDX-License-Identifier: GPL-2.0-or-later
// Voice through the real daemon, both ways: what the repeater simulator sends
// must reach the master simulator as DMR bursts carrying the same vocoder bits
// and the call's embedded link control, and the master's calls must reach the
// repeater as signed Motorola voice packets, paced, with the same bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "dmr/decode48bit.hpp"
#include "dmr/test_ambe_reference.hpp"
#include "e2e_suite.hpp"
#include "expected.hpp"
#include "netns_pair.hpp"
#include "record_queries.hpp"
#include "voice_record.hpp"

namespace corvane::e2e {
namespace {

// The 48 middle bits of a burst A as one number, first bit highest, which is how field_value packs
// them.
constexpr uint64_t kVoiceSync = 0x755FD7DF75F7ULL;
// A 49-bit vocoder value: the four ones sit in bits 48 to 45, so the shift is 45.
// DamagedFrameIsReportedAndReplaced expects it in place of the frame that could not be corrected.
constexpr uint64_t kReplacedFrame = uint64_t{0xF} << 45;  // 1111 and 45 zeros
// The timestamp expected on the first packet of the first call to the repeater. Packet i adds 480
// * i, so the terminator at i = 19 must carry 1000009600.
constexpr uint32_t kFirstTimestamp = 1000000000u + 480u;

// Packs the 48 elements into one integer, element 0 ending up as bit 47. Each element must be 0 or
// 1, because it is OR-ed into the lowest place only; a larger value would spoil its neighbours.
uint64_t field_value(const std::array<uint8_t, 48>& bits) {
    uint64_t v = 0;
    for (uint8_t b : bits) v = (v << 1) | b;
    return v;
}

// Folds a call into one letter a frame, in order of arrival, so a single string comparison shows a
// lost, doubled or swapped frame. A group call with two headers and three superframes reads SH,
// three times ABCDEF, then T: 21 letters.
std::string kinds(const std::vector<MasterVoiceFrame>& frames) {
    std::string s;
    for (const MasterVoiceFrame& f : frames) s += f.kind;
    return s;
}

// The burst letters expected for whole superframes, to be set between the header and terminator
// letters of a kinds() string; cycle(3) gives 18 letters.
std::string cycle(int superframes) {
    std::string s;
    for (int i = 0; i < superframes; ++i) s += "ABCDEF";
    return s;
}

// Whether a daemon line ends with text (its log time stamp comes first).
bool has_line_ending(const std::vector<TimedLine>& lines, const std::string& text, double* when = nullptr) {
    // The first matching line wins, so the time handed back is that of the earliest one. Without a
    // match *when is left alone, which is why callers that compare times start from NEVER.
    for (const TimedLine& l : lines) {
        const std::string t = without_colour(l.text);
        // The length test has to come first: for a line shorter than text the unsigned subtraction
        // would wrap, and compare() would throw for a position past the end.
        if (t.size() >= text.size() && t.compare(t.size() - text.size(), text.size(), text) == 0) {
            if (when != nullptr) *when = l.t;
            return true;
        }
    }
    return false;
}

// Keeps a figure in two places, as a property of the running test for the XML report and on
// standard output for whoever reads the log. It asserts nothing, so a slow machine cannot fail a
// test through it.
void report(const char* name, const std::string& value) {
    testing::Test::RecordProperty(name, value);
    std::printf("[ figure   ] %s: %s\n", name, value.c_str());
}

// Expects milliseconds, so callers multiply the seconds of wall_span by 1000 first. The smallest
// and largest values are asked for as percentiles 0 and 100.
std::string ms_figures(const std::vector<double>& ms) {
    char text[160];
    std::snprintf(text, sizeof text, "n %zu, min %.3f ms, p50 %.3f ms, p99 %.3f ms, max %.3f ms", ms.size(),
                  percentile(ms, 0), percentile(ms, 50), percentile(ms, 99), percentile(ms, 100));
    return text;
}

// Every sync, header and terminator frame names the call in its own LC: the
// sync frame in its even payload bytes, header and terminator in an intact
// full-LC burst of their data type (decoded by the tests' own model).
void expect_call_lc(const std::vector<MasterVoiceFrame>& frames, const LcFields& want, std::size_t count) {
    // Counting the frames looked at keeps the check from passing on nothing: if no sync, header or
    // terminator had arrived, the loop would skip everything and only the comparison with count
    // would fail.
    std::size_t seen = 0;
    for (const MasterVoiceFrame& f : frames) {
        if (f.kind != 'S' && f.kind != 'H' && f.kind != 'T') continue;
        ++seen;
        EXPECT_TRUE(f.lc_ok) << f.kind << " packet " << f.packet;
        EXPECT_TRUE(lc_fields(f.lc) == want) << f.kind << " packet " << f.packet;
        // The data type belongs to the full-LC burst, which a sync frame does not have, so it is
        // compared for headers (1) and terminators (2) only.
        if (f.kind != 'S') {
            EXPECT_EQ(f.lc_data_type, f.kind == 'H' ? 1 : 2) << f.kind << " packet " << f.packet;
        }
    }
    EXPECT_EQ(seen, count);
}

// Every voice header and terminator to the repeater carries the call's LC in
// its ID block, with parity that checks under the mask of its kind.
void expect_call_lc(const std::vector<MotVoicePacket>& packets, const LcFields& want, std::size_t count) {
    // As for the master's frames, the count makes an absent header or terminator a failure. A call
    // with one header and one terminator gives 2.
    std::size_t seen = 0;
    for (const MotVoicePacket& p : packets) {
        if (p.kind != 1 && p.kind != 2) continue;
        ++seen;
        EXPECT_TRUE(p.id_block_ok) << "kind " << int{p.kind} << " packet " << p.packet;
        std::array<uint8_t, 9> lc{};
        // The LC is the first nine bytes of the ID block. The parity after it is covered by
        // id_block_ok and must stay out of the comparison of fields.
        std::copy_n(p.id_block.begin(), 9, lc.begin());
        EXPECT_TRUE(lc_fields(lc) == want) << "kind " << int{p.kind} << " packet " << p.packet;
    }
    EXPECT_EQ(seen, count);
}

// ---------------------------------------------------------------- Motorola to master

using MotorolaToMaster = ScenarioTest;

TEST_F(MotorolaToMaster, GroupCallArrivesAsSyncHeaderBurstsAndTerminator) {
    const ScenarioRecord& r = run();
    // The scenario plays several calls in one run, so both records are cut down to this call by
    // its source ID before anything is counted or compared by index.
    const std::vector<MotVoicePacket> sent = with_source(motorola_voice(r.at_repeater, false), MOTOROLA_GROUP.src);
    const std::vector<MasterVoiceFrame> got = with_source(master_frames(r.at_master, true), MOTOROLA_GROUP.src);
    ASSERT_EQ(sent.size(), 21u) << "the repeater simulator sent 2 headers, 18 bursts and a terminator";
    EXPECT_EQ(kinds(got), "SH" + cycle(3) + "T") << "sync for the first header, a header frame for the repeat";
    // Fatal on purpose: the loop below pairs frame i with packet i, and with unequal lengths
    // sent[i] could be read past its end.
    ASSERT_EQ(got.size(), sent.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        const MasterVoiceFrame& f = got[i];
        EXPECT_EQ(f.packet, sent[i].packet) << "frame " << i << " carries the packet number unchanged";
        EXPECT_EQ(f.dst, 9u) << i;
        EXPECT_EQ(f.call_type, 1) << i;
        EXPECT_EQ(f.slot, 2) << i;
        EXPECT_EQ(f.d->peer, std::string(DAEMON_IP) + ":62006") << "sent from the daemon's 62006 socket";
    }
    // Three frames name the call here: the sync frame, the header frame and the terminator. FLCO 0
    // marks the group call, with talkgroup 9 as destination.
    expect_call_lc(got, LcFields{0, 0, 0, 9, MOTOROLA_GROUP.src}, 3);
    EXPECT_TRUE(has_line_ending(r.daemon, " Zovu RX+ slot:2 destination_id:9 source_id:2620123 rptr_id:1"));
    EXPECT_TRUE(has_line_ending(r.daemon, " Zovu RX- ID:2620123"));
}

TEST_F(MotorolaToMaster, EveryVocoderFrameIsCodedFromTheBitsSent) {
    const ScenarioRecord& r = run();
    const std::vector<MotVoicePacket> sent = bursts_of(motorola_voice(r.at_repeater, false));
    const std::vector<MasterVoiceFrame> got = bursts_of(master_frames(r.at_master, true));
    // Bursts of the group call, the private call and the timeslot-1 call, 30 in all. Only the
    // first two calls may come out at the master, hence 24 below.
    ASSERT_EQ(sent.size(), 18u + 6u + 6u);
    ASSERT_EQ(got.size(), 18u + 6u) << "the timeslot-1 call is not bridged";
    // Pairs by packet number instead of by index, since the timeslot-1 bursts are in sent but not
    // in got. The map points into sent, which therefore must not be changed or go away while the
    // map is used.
    std::map<uint16_t, const MotVoicePacket*> by_packet;
    for (const MotVoicePacket& p : sent) by_packet[p.packet] = &p;
    const std::array<uint32_t, 2048> table = ambe_ref::syndrome_table();
    int frames = 0;
    for (const MasterVoiceFrame& f : got) {
        ASSERT_EQ(by_packet.count(f.packet), 1u) << "packet " << f.packet;
        const MotVoicePacket& p = *by_packet[f.packet];
        // The outer counter runs on across bursts, so at the end it must show 24 bursts * 3 frames
        // = 72. That proves no burst was left out of the comparison.
        for (std::size_t k = 0; k < 3; ++k, ++frames) {
            const std::array<uint8_t, 49> bits = vocoder_bits(p.vocoder[k]);
            std::array<uint8_t, 72> expected{};
            // The first half of the check is exact: the sent 49 bits, coded by the reference
            // model, must give the same 72 bits as the frame at the master.
            ambe_ref::encode(expected.data(), 2, bits.data());
            EXPECT_EQ(f.fec[k], expected) << "packet " << f.packet << " frame " << k + 1;
            std::array<uint8_t, 72> fec = f.fec[k];
            std::array<uint8_t, 49> decoded{};
            // The second half goes the other way and decodes what arrived. Starting at 9 makes the
            // zero-error check fail should the decoder leave the counts unwritten.
            uint8_t err_a = 9, err_b = 9;
            ambe_ref::decode(table, fec.data(), &err_a, &err_b, 2, decoded.data());
            EXPECT_EQ(err_a + err_b, 0) << "packet " << f.packet << " frame " << k + 1;
            EXPECT_EQ(vocoder_value(decoded.data()), p.vocoder[k]) << "packet " << f.packet << " frame " << k + 1;
        }
    }
    EXPECT_EQ(frames, 72);
}

TEST_F(MotorolaToMaster, BurstsBToECarryTheCallsEmbeddedLinkControl) {
    const ScenarioRecord& r = run();
    for (const CallPlan& call : {MOTOROLA_GROUP, MOTOROLA_PRIVATE}) {
        const std::vector<MasterVoiceFrame> got = bursts_of(with_source(master_frames(r.at_master, true), call.src));
        ASSERT_FALSE(got.empty()) << call.src;
        // One collector for each call, kept across its bursts: the LC is spread over B to E, so
        // the state has to last from burst to burst but must not leak from the group call into the
        // private one.
        EmbeddedLcCollector lc;
        int blocks = 0;
        for (const MasterVoiceFrame& f : got) {
            // Burst A has to leave the loop here. It carries the sync pattern instead of EMB and
            // LC bits, and its letter would give index -1 in the table of expected LCSS values.
            if (f.kind == 'A') {
                EXPECT_EQ(field_value(f.middle), kVoiceSync) << "burst A keeps the voice sync, packet " << f.packet;
                continue;
            }
            uint8_t emb[16] = {};
            const int lcss = EMBdecode(f.middle.data(), emb);
            // Indexed by burst letter from B: 1 starts the LC, 3 continues it in C and D, 2 ends
            // it in E, and 0 in F stands for no part of it.
            const int expected_lcss[] = {1, 3, 3, 2, 0};
            EXPECT_EQ(lcss, expected_lcss[f.kind - 'B']) << f.kind << " packet " << f.packet;
            if (f.kind == 'F') {
                // Shifting by 8 and keeping 32 bits leaves elements 8 to 39 of the field, the same
                // ones addData is given for B to E. The bits on either side belong to the EMB and
                // are not expected to be zero.
                EXPECT_EQ((field_value(f.middle) >> 8) & 0xFFFFFFFFu, 0u) << "F carries no embedded bits";
                continue;
            }
            // The 9s cannot be mistaken for a result: neither FLCO accepted below is 9, and the
            // other two control bytes must be 0, so a block reported complete but not written out
            // would fail.
            uint8_t ctrl[3] = {9, 9, 9}, dst[3] = {}, src[3] = {};
            const int result = addData(lc, f.middle.data() + 8, lcss, ctrl, dst, src);
            // The collector answers 2 while parts are outstanding and 1 when E completes the LC,
            // so only E goes on to the address checks.
            EXPECT_EQ(result, f.kind == 'E' ? 1 : 2) << f.kind << " packet " << f.packet;
            if (result != 1) continue;
            ++blocks;
            const uint32_t d = (dst[0] << 16) | (dst[1] << 8) | dst[2], s = (src[0] << 16) | (src[1] << 8) | src[2];
            EXPECT_EQ(d, got.front().dst);
            EXPECT_EQ(s, call.src);
            EXPECT_EQ(ctrl[0], call.src == MOTOROLA_PRIVATE.src ? 0x03 : 0x00) << "FLCO";
            EXPECT_EQ(ctrl[1] | ctrl[2], 0);
        }
        // The group call's 18 bursts need 3 complete blocks and the private call's 6 need 1. A
        // superframe whose LC never completed would leave the product too small.
        EXPECT_EQ(blocks * 6, static_cast<int>(got.size())) << "one block per superframe, call " << call.src;
    }
}

TEST_F(MotorolaToMaster, PrivateCallHasCallTypeZeroAndTimeslotOneStaysBehind) {
    const ScenarioRecord& r = run();
    const std::vector<MasterVoiceFrame> priv = with_source(master_frames(r.at_master, true), MOTOROLA_PRIVATE.src);
    // This call has a single header, which becomes the sync frame, so no H is expected; only a
    // repeated header yields one.
    EXPECT_EQ(kinds(priv), "S" + cycle(1) + "T");
    for (const MasterVoiceFrame& f : priv) {
        EXPECT_EQ(f.call_type, 0) << f.kind << " packet " << f.packet;
        EXPECT_EQ(f.dst, 2620125u);
    }
    expect_call_lc(priv, LcFields{3, 0, 0, 2620125, MOTOROLA_PRIVATE.src}, 2);
    for (const MotVoicePacket& p : with_source(motorola_voice(r.at_repeater, false), MOTOROLA_PRIVATE.src))
        EXPECT_EQ(p.opcode, 0x81);
    // Shows first that the timeslot-1 call really was sent, 8 packets of it. Without this, the
    // empty result at the master below could simply mean that nothing had been played.
    EXPECT_EQ(with_source(motorola_voice(r.at_repeater, false), MOTOROLA_TS1.src).size(), 8u);
    EXPECT_TRUE(with_source(master_frames(r.at_master, true), MOTOROLA_TS1.src).empty());
}

TEST_F(MotorolaToMaster, AddedLatency) {
    const ScenarioRecord& r = run();
    // Latency is taken packet by packet through the packet number, which the daemon passes on
    // unchanged. That needs the numbers to be unique across the run's calls, or a later packet
    // would replace the earlier time.
    std::map<uint16_t, double> sent_at;
    for (const MotVoicePacket& p : motorola_voice(r.at_repeater, false)) sent_at[p.packet] = p.d->wall;
    std::vector<double> ms;
    for (const MasterVoiceFrame& f : master_frames(r.at_master, true)) {
        auto it = sent_at.find(f.packet);
        ASSERT_NE(it, sent_at.end()) << "a frame no repeater packet was sent for: " << f.packet;
        ASSERT_GE(it->second, 0);
        ASSERT_GE(f.d->wall, 0);
        ms.push_back(wall_span(it->second, f.d->wall) * 1000);
    }
    // 21 frames of the group call and 8 of the private one. A lost frame would otherwise just drop
    // out of the percentiles and make the figure look better than it is.
    ASSERT_EQ(ms.size(), 21u + 8u);
    // A wall-clock figure: printed here, judged by bench/e2e_figures.sh.
    report("latency_motorola_to_master", ms_figures(ms));
}

// ---------------------------------------------------------------- master to Motorola

using MasterToMotorola = ScenarioTest;

// The vocoder values the master simulator printed for each burst of one call, in sending order. A
// burst whose text does not parse is left out, so callers compare or assert the size before they
// pair bursts by index.
std::vector<std::array<uint64_t, 3>> printed_bursts(const ScenarioRecord& r, uint32_t src) {
    std::vector<std::array<uint64_t, 3>> out;
    for (const MasterVoiceFrame& f : bursts_of(with_source(master_frames(r.at_master, false), src))) {
        std::array<uint64_t, 3> v{};
        if (printed_vocoder(f.d->what, v)) out.push_back(v);
    }
    return out;
}

// The other tests of this group take the printed values as what was sent. This one ties them to
// the wire: coded by the reference model, they must equal the 72 bits in each frame.
TEST_F(MasterToMotorola, TheMasterSendsTheFramesItPrints) {
    const ScenarioRecord& r = run();
    const std::vector<MasterVoiceFrame> sent = bursts_of(with_source(master_frames(r.at_master, false), MASTER_GROUP.src));
    ASSERT_EQ(sent.size(), 18u);
    for (const MasterVoiceFrame& f : sent) {
        std::array<uint64_t, 3> v{};
        ASSERT_TRUE(printed_vocoder(f.d->what, v)) << f.d->what;
        for (std::size_t k = 0; k < 3; ++k) {
            const std::array<uint8_t, 49> bits = vocoder_bits(v[k]);
            std::array<uint8_t, 72> expected{};
            ambe_ref::encode(expected.data(), 2, bits.data());
            EXPECT_EQ(f.fec[k], expected) << "packet " << f.packet << " frame " << k + 1;
        }
    }
}

TEST_F(MasterToMotorola, GroupCallArrivesAsSignedHeaderBurstsAndTerminator) {
    const ScenarioRecord& r = run();
    const std::vector<MotVoicePacket> got = with_source(motorola_voice(r.at_repeater, true), MASTER_GROUP.src);
    const std::vector<MasterVoiceFrame> sent = with_source(master_frames(r.at_master, false), MASTER_GROUP.src);
    ASSERT_EQ(sent.size(), 20u);
    ASSERT_EQ(got.size(), 20u) << "a header, 18 bursts and a terminator";
    EXPECT_TRUE(has_line_ending(r.daemon, " SENDE EIN 1"));
    // Packet length by burst letter, A to F. Packet 0 is the header, so burst i looks up (i - 1) %
    // 6: packet 1 is an A with 62 bytes, and packet 5 is an E with 76, the longest.
    const std::size_t burst_len[] = {62, 67, 67, 67, 76, 67};
    for (std::size_t i = 0; i < got.size(); ++i) {
        const MotVoicePacket& p = got[i];
        const std::size_t len = p.d->bytes.size();
        // Position alone decides what is expected: 0 is the header, 19 the terminator and the 18
        // between them bursts. A header or terminator in the wrong place therefore fails on its
        // kind and length.
        if (i == 0) {
            EXPECT_EQ(p.kind, 1);
            EXPECT_EQ(len, 66u);
            EXPECT_EQ(p.phase, 0xDD);
        } else if (i == 19) {
            EXPECT_EQ(p.kind, 2);
            EXPECT_EQ(len, 64u);
            EXPECT_EQ(p.slot, 0x60);
        } else {
            EXPECT_EQ(p.kind, 10) << i;
            EXPECT_EQ(len, burst_len[(i - 1) % 6]) << "burst " << i;
            EXPECT_EQ(p.phase, 0x5D) << i;
        }
        EXPECT_TRUE(p.d->trailer_ok()) << p.d->what;
        EXPECT_EQ(p.opcode, 0x80) << i;
        // Holds only because this is the first call the scenario's master plays; the private call
        // after it is expected with 2.
        EXPECT_EQ(p.seq, 1) << "the first call after start, packet " << i;
        EXPECT_EQ(p.ctrl, got[0].ctrl) << "one set of call-control bytes, packet " << i;
        EXPECT_EQ(p.dst, 9u) << i;
        EXPECT_NE(p.slot & 0x20, 0) << i;
        EXPECT_EQ(p.timestamp, kFirstTimestamp + 480u * i) << i;
        EXPECT_EQ(p.packet, sent[i].packet) << i;
        EXPECT_EQ(p.d->peer, std::string(DAEMON_IP) + ":" + std::to_string(RPTR_PORT));
        const std::vector<uint8_t> id = bridge_id_bytes();
        // The ID starts at byte 1, straight after the opcode.
        EXPECT_TRUE(std::equal(id.begin(), id.end(), p.d->bytes.begin() + 1)) << "peer ID is MyBridgeID";
    }
    expect_call_lc(got, LcFields{0, 0, 0, 9, MASTER_GROUP.src}, 2);
    EXPECT_EQ(r.repeater_exit, 0) << "no bad trailer";
}

TEST_F(MasterToMotorola, VocoderFramesAreTheOnesSent) {
    const ScenarioRecord& r = run();
    for (const CallPlan& call : {MASTER_GROUP, MASTER_PRIVATE}) {
        const std::vector<std::array<uint64_t, 3>> sent = printed_bursts(r, call.src);
        const std::vector<MotVoicePacket> got = bursts_of(with_source(motorola_voice(r.at_repeater, true), call.src));
        // Must stop the test on a difference, since the loop reads sent[i] for each burst
        // received.
        ASSERT_EQ(got.size(), sent.size()) << call.src;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].vocoder, sent[i]) << "call " << call.src << " burst " << i;
            // A value-initialised array is three zeros: none of the burst's frames may be marked
            // bad when the master sent them intact.
            EXPECT_EQ(got[i].bad, (std::array<uint8_t, 3>{})) << "call " << call.src << " burst " << i;
        }
    }
}

// The pacing itself (never less than 58 ms after the last send, else 60 ms) is
// the scheduler's, tested on the reader's fake clock in
// tests/bridge/test_master_reader_timing.cpp and _slots.cpp. Through the real
// daemon every packet arrives in order, and the spacing the repeater saw is a
// figure: its stamps carry its own wake-ups, which a loaded machine delays.
TEST_F(MasterToMotorola, PacketsArriveInOrderAndTheirSpacingIsPrinted) {
    const ScenarioRecord& r = run();
    const std::vector<MotVoicePacket> got = with_source(motorola_voice(r.at_repeater, true), MASTER_GROUP.src);
    const std::vector<MasterVoiceFrame> sent = with_source(master_frames(r.at_master, false), MASTER_GROUP.src);
    ASSERT_EQ(got.size(), sent.size());
    // At least two packets are needed for one gap; with fewer the percentiles below would have
    // nothing to work on.
    ASSERT_GE(got.size(), 2u);
    std::vector<double> gaps, deviation, sent_gaps;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].packet, sent[i].packet) << i;
        // The first packet has no predecessor. Its number is checked above, but 20 packets give
        // only 19 gaps.
        if (i == 0) continue;
        const double ms = wall_span(got[i - 1].d->wall, got[i].d->wall) * 1000;
        gaps.push_back(ms);
        // The absolute value keeps early and late packets from cancelling out: 57 ms and 63 ms
        // both count as 3 ms off.
        deviation.push_back(std::abs(ms - 60));
    }
    for (std::size_t i = 1; i < sent.size(); ++i) sent_gaps.push_back(wall_span(sent[i - 1].d->wall, sent[i].d->wall) * 1000);
    report("spacing_master_to_motorola_at_repeater", ms_figures(gaps));
    report("spacing_deviation_from_60ms", ms_figures(deviation));
    // The master's own spacing is printed beside the repeater's, so that unevenness already
    // present at the source can be told from what was added on the way.
    report("spacing_of_the_master_frames", ms_figures(sent_gaps));
}

TEST_F(MasterToMotorola, PrivateCallIsSentAs0x81AndTheNextGroupCallAs0x80) {
    const ScenarioRecord& r = run();
    for (const MasterVoiceFrame& f : with_source(master_frames(r.at_master, false), MASTER_PRIVATE.src))
        ASSERT_EQ(f.call_type, 0) << "the master marks the call private";
    const std::vector<MotVoicePacket> priv = with_source(motorola_voice(r.at_repeater, true), MASTER_PRIVATE.src);
    // The group call that follows the private one is looked at as well, to show that opcode 0x81
    // does not stick once a private call has been sent.
    const std::vector<MotVoicePacket> next = with_source(motorola_voice(r.at_repeater, true), MASTER_ERRORS.src);
    ASSERT_EQ(priv.size(), 8u);
    ASSERT_EQ(next.size(), 8u);
    expect_call_lc(priv, LcFields{3, 0, 0, 2620203, MASTER_PRIVATE.src}, 2);
    for (const MotVoicePacket& p : priv) {
        EXPECT_EQ(p.opcode, 0x81) << p.d->what;
        EXPECT_EQ(p.dst, 2620203u);
        EXPECT_EQ(p.seq, 2);
    }
    for (const MotVoicePacket& p : next) EXPECT_EQ(p.opcode, 0x80) << p.d->what;
}

TEST_F(MasterToMotorola, DamagedFrameIsReportedAndReplaced) {
    const ScenarioRecord& r = run();
    const std::vector<std::array<uint64_t, 3>> sent = printed_bursts(r, MASTER_ERRORS.src);
    const std::vector<MotVoicePacket> got = bursts_of(with_source(motorola_voice(r.at_repeater, true), MASTER_ERRORS.src));
    ASSERT_EQ(sent.size(), 6u);
    ASSERT_EQ(got.size(), 6u);
    // The line is accepted with or without its trailing carriage return.
    EXPECT_TRUE(has_line(r.daemon, "AMBE 2, Err_A = 2 Err_B = 3\r") || has_line(r.daemon, "AMBE 2, Err_A = 2 Err_B = 3"));
    EXPECT_EQ(count_lines(r.daemon, "AMBE "), 1) << "only the damaged frame is reported";
    // The rate equals 5 / 141 in percent, 5 being the 2 + 3 errors of the AMBE line.
    EXPECT_TRUE(has_line(r.daemon, "BER : 3.546099%\r") || has_line(r.daemon, "BER : 3.546099%"));
    EXPECT_EQ(count_lines(r.daemon, "BER : "), 1);
    for (std::size_t i = 0; i < got.size(); ++i)
        for (std::size_t k = 0; k < 3; ++k) {
            // One of the 18 frames is the damaged one. The other two frames of its burst must
            // still pass unchanged and unmarked, so the replacement works on single frames, not on
            // whole bursts.
            const bool damaged = i == ERROR_BURST && k == ERROR_FRAME;
            EXPECT_EQ(got[i].vocoder[k], damaged ? kReplacedFrame : sent[i][k]) << "burst " << i << " frame " << k + 1;
            EXPECT_EQ(got[i].bad[k], damaged ? 1 : 0) << "burst " << i << " frame " << k + 1;
        }
}

// ---------------------------------------------------------------- call lock and timeout

using MasterLockout = ScenarioTest;

TEST_F(MasterLockout, SecondSourceIsLockedOutOfTheCall) {
    const ScenarioRecord& r = run();
    const std::size_t intruding = with_source(master_frames(r.at_master, false), INTRUDER.src).size();
    ASSERT_EQ(intruding, 8u);
    // The drop is counted against the intruder's real number of frames, so a frame dropped
    // silently or logged twice shows up here.
    EXPECT_EQ(count_lines(r.daemon, "DMR-ID change: 2620301 2620302"), static_cast<int>(intruding))
        << "one line per frame dropped";
    EXPECT_TRUE(with_source(motorola_voice(r.at_repeater, true), INTRUDER.src).empty());
    const std::vector<MotVoicePacket> got = with_source(motorola_voice(r.at_repeater, true), LOCKED_CALL.src);
    // A header and a terminator leave 12 bursts, two full superframes, although the intruder sent
    // in between.
    ASSERT_EQ(got.size(), 14u) << "the locked call goes on whole";
    EXPECT_EQ(got.front().phase, 0xDD);
    EXPECT_EQ(got.back().kind, 2);
    // An unchanged sequence number shows that the intruder did not make the daemon start a new
    // call halfway through.
    for (const MotVoicePacket& p : got) EXPECT_EQ(p.seq, got.front().seq);
}

using MasterTimeout = ScenarioTest;

TEST_F(MasterTimeout, CallWithoutTerminatorTimesOutAndTheNextHeaderStartsANewCall) {
    const ScenarioRecord& r = run();
    const std::vector<MotVoicePacket> got = with_source(motorola_voice(r.at_repeater, true), UNTERMINATED.src);
    std::vector<MotVoicePacket> first, second;
    // Both calls come from the same source, so the filter cannot part them; the call sequence
    // number does. Anything not numbered 1 lands in second, where the size check would catch a
    // stray.
    for (const MotVoicePacket& p : got) (p.seq == 1 ? first : second).push_back(p);
    // The playout clock stands in for two places past the last frame (it
    // cannot tell a lost terminator from late frames), then the call is
    // closed with a terminator of the daemon's own.
    ASSERT_EQ(first.size(), 10u) << "header, six bursts, two stand-ins and the closing terminator";
    EXPECT_EQ(first.back().kind, 2);
    EXPECT_TRUE(first.back().id_block_ok) << "the call's own LC in the terminator";
    EXPECT_EQ(first.back().packet, static_cast<uint16_t>(first[8].packet + 1));
    for (std::size_t i = 7; i < 9; ++i) EXPECT_EQ(first[i].bad, (std::array<uint8_t, 3>{1, 1, 1})) << "stand-in " << i;
    ASSERT_EQ(second.size(), 8u);
    EXPECT_EQ(second.front().seq, 2);
    EXPECT_EQ(second.front().phase, 0xDD);
    EXPECT_EQ(second.back().kind, 2);
    // NEVER stays in place for a line that is not found, so the comparisons below do not read an
    // unset time.
    double ein1 = NEVER, timeout = NEVER, ein2 = NEVER;
    EXPECT_TRUE(has_line_ending(r.daemon, " SENDE EIN 1", &ein1));
    EXPECT_TRUE(has_line_ending(r.daemon, " SENDE TIMEOUT 1", &timeout));
    EXPECT_TRUE(has_line_ending(r.daemon, " SENDE EIN 2", &ein2));
    EXPECT_LT(ein1, timeout);
    // Equality is allowed here, as lines the test reads together can bear the same time.
    EXPECT_LE(timeout, ein2);
    // Not before the seconds count is more than 2 past (tests/bridge/test_master_reader_timing.cpp,
    // on the reader's clock); here after the last burst, and how long after as a figure.
    EXPECT_GT(timeout, first.back().d->t);
    char text[64];
    std::snprintf(text, sizeof text, "%.2f s after the last burst, as the test saw it", timeout - first.back().d->t);
    report("transmit_timeout_after_last_burst", text);
    EXPECT_EQ(count_lines(r.daemon, "SENDE AUS"), 1) << "only the second call has a terminator";
}

// ---------------------------------------------------------------- first call, counter wraps

using FirstCallAndWraps = ScenarioTest;

// Two lower-case digits a byte without separators; the buffer holds the two digits and the closing
// zero.
std::string hex_of(const std::vector<uint8_t>& bytes) {
    std::string s;
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        s += two;
    }
    return s;
}

TEST_F(FirstCallAndWraps, RepeatersFirstCallNumberedFromZeroArrivesWholeSyncFirst) {
    const ScenarioRecord& r = run();
    const std::vector<MotVoicePacket> sent = with_source(motorola_voice(r.at_repeater, false), FIRST_FROM_ZERO.src);
    const std::vector<MasterVoiceFrame> got = with_source(master_frames(r.at_master, true), FIRST_FROM_ZERO.src);
    ASSERT_EQ(sent.size(), 9u) << "2 headers, 6 bursts, a terminator";
    // The edge case under test: the call begins at packet number 0, which must count as a real
    // packet and not as a sign that nothing has been received yet.
    EXPECT_EQ(sent.front().packet, 0);
    EXPECT_EQ(kinds(got), "SH" + cycle(1) + "T") << "nothing lost, the sync frame first";
    ASSERT_EQ(got.size(), sent.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        // Since numbering starts at 0, the index is also the expected packet number, from 0 for
        // the sync frame to 8 for the terminator.
        EXPECT_EQ(got[i].packet, i) << i;
        EXPECT_EQ(got[i].call_type, 0) << i;
    }
    expect_call_lc(got, LcFields{3, 0, 0, 2620502, FIRST_FROM_ZERO.src}, 3);
    // The frames as they went out, with the LC the tests' own model reads in them.
    for (const MasterVoiceFrame& f : got) {
        // Bursts have no LC of their own to print, so only the sync, header and terminator frames
        // are reported.
        if (f.kind != 'S' && f.kind != 'H' && f.kind != 'T') continue;
        const LcFields lc = lc_fields(f.lc);
        char name[48], value[400];
        std::snprintf(name, sizeof name, "private_call_%s_frame", f.kind == 'S' ? "sync" : f.kind == 'H' ? "header" : "terminator");
        std::snprintf(value, sizeof value, "%s (LC FLCO %02x FID %02x options %02x dst %u src %u%s, %s)",
                      hex_of(f.d->bytes).c_str(), lc.flco, lc.fid, lc.options, lc.dst, lc.src,
                      f.kind == 'S' ? "" : f.kind == 'H' ? ", data type 1" : ", data type 2", f.lc_ok ? "checks" : "BROKEN");
        report(name, value);
    }
}

TEST_F(FirstCallAndWraps, MasterCountersThatWrapWithoutZeroCarryTheCallOn) {
    const ScenarioRecord& r = run();
    struct Case {
        const CallPlan& call;
        std::vector<uint16_t> numbers;  // every packet the repeater must get, in order (the skipped 0 as a stand-in)
        const char* ferr;
        LcFields lc;
    };
    // Both calls run up to their counter's highest value and go on at 1. The first wraps at 65535,
    // the second at 255 because only byte 4 counts. The Ferr text names the last number before the
    // jump and the first after it.
    const Case cases[] = {
        {WRAP_16_BITS, {65529, 65530, 65531, 65532, 65533, 65534, 65535, 0, 1, 2, 3, 4, 5, 6, 7}, "Ferr: 65535 1",
         LcFields{0, 0, 0, 9, WRAP_16_BITS.src}},
        {WRAP_BYTE_4, {249, 250, 251, 252, 253, 254, 255, 0, 1, 2, 3, 4, 5, 6, 7}, "Ferr: 255 1",
         LcFields{3, 0, 0, 2620603, WRAP_BYTE_4.src}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call.src);
        const std::vector<MasterVoiceFrame> sent = with_source(master_frames(r.at_master, false), c.call.src);
        std::vector<uint16_t> sent_numbers;
        for (const MasterVoiceFrame& f : sent) {
            sent_numbers.push_back(f.packet);
            if (c.call.src == WRAP_BYTE_4.src) {
                EXPECT_EQ(f.d->bytes[5], 0) << "byte 5 stays 0, packet " << f.packet;
            }
        }
        // Rebuilds the master's sending order from the list the repeater must get: 15 numbers,
        // less the skipped 0, plus two old bursts, makes 16. The order ends 65535, 1, 2, 3, 3, 4,
        // 1, 5, 6, 7.
        std::vector<uint16_t> with_old = c.numbers;
        with_old.erase(with_old.begin() + 7);  // the master never sent 0
        with_old.insert(with_old.begin() + 10, 3);  // burst 9 again, right after itself
        // Index 12 already counts the repeat inserted above, so these two insertions cannot change
        // places. Number 1 arrives when 4 was the latest.
        with_old.insert(with_old.begin() + 12, 1);  // burst 7 again after burst 10: three behind
        EXPECT_EQ(sent_numbers, with_old) << "what the master sent";

        const std::vector<MotVoicePacket> got = with_source(motorola_voice(r.at_repeater, true), c.call.src);
        std::vector<uint16_t> got_numbers;
        for (const MotVoicePacket& p : got) got_numbers.push_back(p.packet);
        // The skipped 0 is present here although the master did not send it, so the repeater sees
        // an unbroken count.
        EXPECT_EQ(got_numbers, c.numbers) << "every burst arrives; the repeat and the late one do not";
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back().kind, 2) << "the terminator arrives";
        EXPECT_EQ(count_lines(r.daemon, c.ferr), 1) << c.ferr;
        expect_call_lc(got, c.lc, 2);
    }
    // Counted over both calls, this also shows that the repeated and the late burst cause no Ferr
    // line of their own.
    EXPECT_EQ(count_lines(r.daemon, "Ferr: "), 2) << "one Ferr line each call, at its wrap";
}

}  // namespace
}  // namespace corvane::e2e
