// SPDX-License-Identifier: GPL-2.0-or-later
// The master voice reader with both timeslots: two calls at once stay apart,
// and each slot is paced on its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_master_reader_support.hpp"

namespace corvane::test {
namespace {

// Takes the frame by value, so the caller's copy keeps its slot. Any slot other than 1 is written
// as timeslot 2.
VoiceFrame on_slot(VoiceFrame f, int slot) {
    f[FRAME_SLOT] = static_cast<uint8_t>(slot == 1 ? 0x11 : 0x22);
    return f;
}

// A call's frames: header, 12 bursts A..F, terminator, numbered from `first`.
std::vector<VoiceFrame> call_frames(const CallIds& ids, int slot, uint16_t first, unsigned seed) {
    // Gives 14 frames with consecutive numbers: first for the header, first + 1 to first + 12 for
    // the bursts, first + 13 for the terminator. Burst n holds the voice of seed + n, which lets a
    // test work out what a packet must contain.
    std::vector<VoiceFrame> out{on_slot(master_header(ids, first), slot)};
    for (int n = 0; n < 12; ++n)
        out.push_back(on_slot(master_burst(n % 6, ids, static_cast<uint16_t>(first + 1 + n), vocoders(seed + n)), slot));
    out.push_back(on_slot(master_terminator(ids, static_cast<uint16_t>(first + 13)), slot));
    return out;
}

// Converts both timeslots and puts frames straight into the reader's buffer. The tests move the
// clock and trigger sending themselves, so they can hold a packet back and look at the queue.
class MasterReaderSlots : public MasterReaderFixture {
protected:
    void SetUp() override {
        MasterReaderFixture::SetUp();
        ctx.timeslots = TIMESLOTS_BOTH;
    }
    // Hands over one frame without moving the clock or sending. What it produces waits until
    // flush() or master_reader_send_due().
    void hand(const VoiceFrame& f) {
        // Overwrites what the previous datagram left, so no old byte can remain behind the new
        // frame.
        state.v2m_Buffer.fill(0xFF);
        std::copy(f.begin(), f.end(), state.v2m_Buffer.begin());
        master_reader_handle(state, ctx, master_addr, 72);
    }
};

TEST_F(MasterReaderSlots, InterleavedCallsArriveWholeEachOnItsSlot) {
    // IDs, call types, number ranges (300 to 313, 7000 to 7013) and voice seeds (10 to 21, 50 to
    // 61) do not overlap. Anything that leaks from one slot to the other therefore gives a wrong
    // value.
    const CallIds ids[2] = {{2620011, 11, CALL_TYPE_GROUP}, {2620022, 22, CALL_TYPE_PRIVATE}};
    const uint16_t first[2] = {300, 7000};
    const std::vector<VoiceFrame> frames[2] = {call_frames(ids[0], 1, first[0], 10), call_frames(ids[1], 2, first[1], 50)};
    testing::internal::CaptureStdout();
    // Timeslot 1 starts three frames later; one frame of each every 60 ms.
    for (std::size_t k = 0; k < frames[1].size() + 3; ++k) {
        FakeClock::mono += 60000;
        if (k < frames[1].size()) hand(frames[1][k]);
        if (k >= 3) hand(frames[0][k - 3]);
        flush();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    const auto got = sent();
    ASSERT_EQ(got.size(), 28u);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i + 1);
        std::vector<Bytes> p;
        // The TS2 bit in the slot byte sorts the packets. Order within a slot is kept, which the
        // checks by index below need.
        for (const Bytes& b : got)
            if (((b.at(MOT_SLOT) & MOT_SLOT_TS2) != 0) == (i == 1)) p.push_back(b);
        ASSERT_EQ(p.size(), 14u);
        const Bytes control = pkt_call_control(p[0]);
        for (std::size_t k = 0; k < p.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_TRUE(pkt_signed(p[k]));
            EXPECT_EQ(p[k][MOT_OPCODE], i == 0 ? OP_GROUP_VOICE : OP_PRIVATE_VOICE);
            EXPECT_EQ(pkt_source(p[k]), ids[i].source);
            EXPECT_EQ(pkt_destination(p[k]), ids[i].destination);
            EXPECT_EQ(pkt_number(p[k]), first[i] + k);
            EXPECT_EQ(p[k][MOT_CALL_SEQUENCE], 1) << "each slot numbers its own calls";
            EXPECT_EQ(pkt_call_control(p[k]), control);
            // Both slots begin one step after MOT_TIME_START, although timeslot 1 starts three
            // rounds later. A shared counter would give both calls gaps.
            EXPECT_EQ(pkt_timestamp(p[k]), MOT_TIME_START + MOT_TIME_STEP * (k + 1)) << "each slot its own stream";
            const uint8_t kind = p[k][MOT_PACKET_KIND] & 0x3F;
            EXPECT_EQ(kind, k == 0 ? MOT_KIND_HEADER : k == 13 ? MOT_KIND_TERMINATOR : MOT_KIND_BURST);
            const uint8_t ts2_byte = kind == MOT_KIND_TERMINATOR ? MOT_SLOT_TERMINATOR : MOT_SLOT_HEADER;
            // Timeslot 1 has the same slot byte as timeslot 2 with the TS2 bit cleared, in the
            // terminator as in the other packets.
            EXPECT_EQ(p[k][MOT_SLOT], i == 0 ? (ts2_byte & ~MOT_SLOT_TS2) : ts2_byte);
            if (kind == MOT_KIND_BURST) {
                // Packet 0 is the header, so packet k holds burst k - 1. Packet 12 of timeslot 1,
                // for instance, carries the voice of seed 10 + 11 = 21.
                const Vocoders v = vocoders((i == 0 ? 10 : 50) + static_cast<unsigned>(k - 1));
                for (unsigned n = 0; n < 3; ++n) expect_vocoder(p[k], n, v[n]);
            }
        }
    }
    const std::string ts1_start = stamp_of(kWall) + " SENDE EIN 1 TS1\n";
    // Timeslot 2 has no suffix in the log. The newline in the pattern is needed, as without it the
    // line ending in "TS1" would match too.
    const std::string ts2_start = stamp_of(kWall) + " SENDE EIN 1\n";
    EXPECT_EQ(count_of(out, ts1_start), 1u) << out;
    EXPECT_EQ(count_of(out, ts2_start), 1u) << out;
    EXPECT_EQ(count_of(out, " SENDE AUS 1 TS1\n"), 1u) << out;
    EXPECT_EQ(count_of(out, " SENDE AUS 1\n"), 1u) << out;
    EXPECT_EQ(count_of(out, " EMB-Decode Slot:1 DestID:11 SrcID:2620011\r\n"), 1u) << out;
    EXPECT_EQ(count_of(out, " EMB-Decode Slot:2 DestID:22 SrcID:2620022\r\n"), 1u) << out;
    EXPECT_EQ(count_of(out, "Ferr"), 0u) << "neither slot's numbers disturb the other's";
    EXPECT_EQ(count_of(out, "DMR-ID change"), 0u) << "each slot locks its own source";
}

// Follows two queues on a clock set by hand. A slot's next packet is due 60 ms after its last one
// left, and master_reader_next_due() gives the earlier time of the two slots.
TEST_F(MasterReaderSlots, ASlotsWaitNeverHoldsBackTheOther) {
    const CallIds a{2620031, 31, CALL_TYPE_GROUP};
    const CallIds b{2620032, 32, CALL_TYPE_GROUP};
    testing::internal::CaptureStdout();
    // One second without sending puts the header past any spacing, so it can leave at t0 itself.
    FakeClock::mono += 1'000'000;
    hand(on_slot(master_header(a, 1), 1));
    master_reader_send_due(state, ctx);
    EXPECT_EQ(sent().size(), 1u) << "nothing sent for a second: the header leaves at once";
    const int64_t t0 = FakeClock::mono;
    FakeClock::mono = t0 + 10'000;
    hand(on_slot(master_burst(0, a, 2, vocoders(1)), 1));  // must wait until t0 + 60 ms
    FakeClock::mono = t0 + 20'000;
    hand(on_slot(master_header(b, 100), 2));
    // Timeslot 1 is due at t0 + 60 ms and timeslot 2's header right now, at t0 + 20 ms, so the
    // smaller value is returned although its frame came later.
    EXPECT_EQ(master_reader_next_due(state, ctx), t0 + 20'000);
    master_reader_send_due(state, ctx);
    auto got = sent();
    ASSERT_EQ(got.size(), 1u) << "timeslot 2's header goes out while timeslot 1's burst waits";
    EXPECT_EQ(pkt_source(got[0]), b.source);
    FakeClock::mono = t0 + 30'000;
    hand(on_slot(master_burst(0, b, 101, vocoders(2)), 2));  // due at t0 + 80 ms
    // Timeslot 2's header left at t0 + 20 ms, which makes its burst due at t0 + 80 ms; timeslot 1
    // is now the earlier one.
    EXPECT_EQ(master_reader_next_due(state, ctx), t0 + 60'000);
    // One microsecond before the due time nothing may leave; at exactly the due time the packet
    // must.
    FakeClock::mono = t0 + 59'999;
    master_reader_send_due(state, ctx);
    EXPECT_TRUE(sent().empty());
    FakeClock::mono = t0 + 60'000;
    master_reader_send_due(state, ctx);
    got = sent();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(pkt_source(got[0]), a.source);
    EXPECT_EQ(master_reader_next_due(state, ctx), t0 + 80'000);
    FakeClock::mono = t0 + 80'000;
    master_reader_send_due(state, ctx);
    got = sent();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(pkt_source(got[0]), b.source);
    // With both queues empty there is no time to wait for, and the special value is returned.
    EXPECT_EQ(master_reader_next_due(state, ctx), NOTHING_DUE);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count_of(out, " add delay: "), 0u) << "no header had to wait";
    EXPECT_TRUE(FakeClock::sleeps.empty()) << "the reader never sleeps: it waits in poll() for the due time";
}

TEST_F(MasterReaderSlots, OnlyTheSlotsConfiguredAreConverted) {
    struct Case {
        uint8_t timeslots;
        bool one, two;
    };
    for (const Case c : {Case{TIMESLOT_1, true, false}, Case{TIMESLOT_2, false, true}, Case{TIMESLOTS_BOTH, true, true}}) {
        SCOPED_TRACE(int{c.timeslots});
        // Puts the reader back to the same starting point for each configuration, so no open call
        // or queued packet carries over.
        restart_at(kStart + 10'000'000);
        ctx.timeslots = c.timeslots;
        testing::internal::CaptureStdout();
        hand(on_slot(master_header(CallIds{}, 1), 1));
        hand(on_slot(master_header(CallIds{}, 1), 2));
        flush();
        const std::string out = testing::internal::GetCapturedStdout();
        std::vector<uint8_t> slots;
        for (const Bytes& p : sent()) slots.push_back(p.at(MOT_SLOT));
        std::vector<uint8_t> want;
        // Timeslot 1 comes first because its frame was handed over first. Its header has slot byte
        // 0x00, the TS2 bit being clear.
        if (c.one) want.push_back(0x00);
        if (c.two) want.push_back(MOT_SLOT_HEADER);
        EXPECT_EQ(slots, want);
        EXPECT_EQ(count_of(out, " RX SLOT=1 "), 1u) << "every slot is announced, bridged or not";
        EXPECT_EQ(count_of(out, " SENDE EIN 1 TS1\n"), c.one ? 1u : 0u);
        EXPECT_EQ(state.slot(1).state() == CallState::playing, c.one);
    }
}

TEST_F(MasterReaderSlots, TimeoutEndsOnlyTheSlotThatWentQuiet) {
    const CallIds a{2620041, 41, CALL_TYPE_GROUP};
    const CallIds b{2620042, 42, CALL_TYPE_GROUP};
    testing::internal::CaptureStdout();
    FakeClock::mono += 60000;
    hand(on_slot(master_header(a, 1), 1));
    hand(on_slot(master_header(b, 1), 2));
    flush();
    // 58 rounds of 60 ms make 3.48 s. The timeout check runs in each round, so a slot that has
    // already timed out is checked again and must not be reported twice.
    for (uint16_t n = 2; n < 60; ++n) {  // timeslot 2 talks on for 3.5 s, timeslot 1 is silent
        FakeClock::mono += 60000;
        hand(on_slot(master_burst((n - 2) % 6, b, n, vocoders(n)), 2));
        master_reader_timeout(state, ctx);
        flush();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count_of(out, " SENDE TIMEOUT 1 TS1\n"), 1u) << out;
    // The pattern ends right after the number, so it matches timeslot 2 alone and does not count
    // timeslot 1's line.
    EXPECT_EQ(count_of(out, " SENDE TIMEOUT 1\n"), 0u) << out;
    EXPECT_EQ(state.slot(1).state(), CallState::idle);
    EXPECT_EQ(state.slot(2).state(), CallState::playing);
}

}  // namespace
}  // namespace corvane::test
