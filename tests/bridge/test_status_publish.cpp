// SPDX-License-Identifier: GPL-2.0-or-later
// What the converters publish on the status board: a call each way with its
// IDs, frames, skips and vocoder repairs, how it ended, the drops by reason,
// and a decoded position report.
#include <gtest/gtest.h>

#include <cstring>

#include "bridge/motorola_to_master.hpp"
#include "bridge/position_report.hpp"
#include "motorola/opcodes.hpp"
#include "support/board_clock.hpp"
#include "support/voice_calls.hpp"
#include "test_master_reader_support.hpp"

namespace corvane::test {
namespace {

// Drives whole calls through both voice converters, and data packets through the position decoder,
// then checks what they leave on one shared status board. Packets from the repeater go in through
// hook(), frames from the master through feed() or feed_paced(). take() copies the board into
// snap, which the assertions read, so a check sees nothing that was fed since the last take(). Two
// clocks run apart: TestBoardClock stamps the board, FakeClock drives the reader's timeout. In the
// counters and call tables the first index is the direction, 0 from the repeater and 1 from the
// network; a slot index is the slot number less one.
constexpr auto kRep = CallDirection::repeater_to_network;
constexpr auto kNet = CallDirection::network_to_repeater;
// The drop reasons index counters.drops[direction] directly, hence the casts to size_t.
constexpr std::size_t kOld = static_cast<std::size_t>(FrameDrop::old_number);
constexpr std::size_t kOther = static_cast<std::size_t>(FrameDrop::other_source);
constexpr std::size_t kLength = static_cast<std::size_t>(FrameDrop::bad_length);


class StatusPublish : public MasterReaderFixture {
protected:
    StatusBoard board{TestBoardClock::clock()};
    UdpSocket audio, master_rx;
    MotorolaToMasterSlots m2m;
    ReaderContext reader;
    BoardSnapshot snap;

    void SetUp() override {
        MasterReaderFixture::SetUp();
        // The board clock is static state shared by the tests, so each test starts it afresh
        // before its first packet.
        TestBoardClock::reset();
        reader.audio_sock = audio.fd();
        reader.master_audio = master_rx.addr();
        reader.link = &link;
        reader.board = &board;
        ctx.board = &board;
        // Google Test allows one stdout capture at a time: the one opened here must be closed in
        // TearDown(), or the next test's capture aborts.
        testing::internal::CaptureStdout();
    }
    void TearDown() override { testing::internal::GetCapturedStdout(); }
    // Refills snap in place, so a reference into it, such as h in the tests below, shows the newer
    // state after the next take().
    const BoardSnapshot& take() {
        board.snapshot(snap);
        return snap;
    }
    void hook(const Bytes& p) {
        // Time moves before the packet goes in, so n packets span n - 1 steps of 60 ms from the
        // first to the last.
        TestBoardClock::mono_us += 60000;
        motorola_voice_hook(m2m, p, reader);
    }
};

TEST_F(StatusPublish, ARepeaterCallWithItsFramesAndSkips) {
    const auto call = motorola_call({.first = 500, .bursts = 12, .skip = {505, 506, 509}});
    // The last packet is held back, so the call is still active at the first take() and its tally
    // is one short of call.size().
    for (std::size_t i = 0; i + 1 < call.size(); ++i) hook(call[i]);
    take();
    ASSERT_TRUE(snap.calls[0][1].active);
    EXPECT_EQ(snap.calls[0][1].ids.source, 2620123u);
    EXPECT_EQ(snap.calls[0][1].ids.destination, 9u);
    EXPECT_EQ(snap.calls[0][1].tally.frames, call.size() - 1);
    hook(call.back());
    hook(call[3]);      // a late burst: only a repeat of the last number is dropped, so it goes on
    hook(call[3]);      // ... and again: now a repeat, dropped
    take();
    ASSERT_EQ(snap.heard_count, 1u);
    const HeardCall& h = snap.heard[0];
    EXPECT_EQ(h.direction, kRep);
    EXPECT_EQ(h.slot, 2);
    EXPECT_EQ(h.ids.source, 2620123u);
    EXPECT_FALSE(h.ids.is_private);
    EXPECT_EQ(h.tally.frames, call.size());
    // Two gaps make three lost frames: 504 to 507 misses 505 and 506, and 508 to 510 misses 509.
    EXPECT_EQ(h.tally.lost, 3u);
    EXPECT_EQ(h.end, CallEnd::terminator);
    EXPECT_EQ(h.duration_ms, 60 * static_cast<int64_t>(call.size() - 1));
    EXPECT_EQ(snap.counters.calls[0][1], 1u);
    // The slot's counter runs on after the call has ended, while the call's own tally is closed:
    // the late burst brings the counter to call.size() + 1 but leaves the tally at call.size() and
    // the number of calls at 1.
    EXPECT_EQ(snap.counters.frames[0][1], call.size() + 1);  // the late burst was passed on
    EXPECT_EQ(snap.counters.drops[0][kOld], 1u);
    // Every frame reached the master as well.
    EXPECT_EQ(master_rx.drain(50).size(), call.size() + 1);
}

TEST_F(StatusPublish, RepeaterCallsPerSlotAndPrivateCallsAndShortPackets) {
    uint8_t both = TIMESLOTS_BOTH;
    m2m.timeslots = &both;
    const auto ts1 = motorola_call(
        {.first = 100, .bursts = 6, .source = 2620121, .destination = 2620122, .is_private = true, .timeslot1 = true});
    const auto ts2 = motorola_call({.first = 300, .bursts = 6});
    // Packet by packet in turn, so both calls are open at the same time. ts2 is indexed by the
    // size of ts1, so the two calls must be equally long.
    for (std::size_t i = 0; i < ts1.size(); ++i) {
        hook(ts1[i]);
        hook(ts2[i]);
    }
    hook(Bytes(ts2[2].begin(), ts2[2].begin() + 10));  // too short for its slot byte
    hook(Bytes(ts2[2].begin(), ts2[2].begin() + 40));  // too short for a burst
    take();
    ASSERT_EQ(snap.heard_count, 2u);
    // The newest ended call comes first: slot 2's last packet goes in after slot 1's.
    EXPECT_EQ(snap.heard[0].slot, 2);
    EXPECT_EQ(snap.heard[1].slot, 1);
    EXPECT_TRUE(snap.heard[1].ids.is_private);
    EXPECT_EQ(snap.heard[1].ids.destination, 2620122u);
    EXPECT_EQ(snap.counters.frames[0][0], ts1.size());
    EXPECT_EQ(snap.counters.frames[0][1], ts2.size());
    // Both short packets, 10 and 40 bytes, land under the same reason, and the frame counters
    // above show that neither was counted as voice.
    EXPECT_EQ(snap.counters.drops[0][kLength], 2u);
}

TEST_F(StatusPublish, ANetworkCallWithSkipsAndARepairedAndAReplacedVocoderFrame) {
    const CallIds ids{2620456, 9, CALL_TYPE_GROUP};
    std::vector<VoiceFrame> call = master_call({.first = 40, .bursts = 12, .ids = ids});
    flip_fec_positions(call[3], 0, {1});           // one bit: corrected
    flip_fec_positions(call[5], 1, {0, 1, 2, 3, 4, 5, 6, 7});  // beyond repair: replaced
    call.erase(call.begin() + 7, call.begin() + 9);  // numbers 46 and 47 never come
    for (const VoiceFrame& f : call) {
        TestBoardClock::mono_us += 60000;
        feed_paced(f);
        // The address picks out the frame at index 4, the fifth one fed. That works because call
        // is not resized once the loop runs.
        if (&f == &call[4]) {
            take();
            ASSERT_TRUE(snap.calls[1][1].active);
            EXPECT_EQ(snap.calls[1][1].ids.source, 2620456u);
            EXPECT_EQ(snap.calls[1][1].tally.frames, 5u);
        }
    }
    // The number was already passed on and the call has ended, yet this opens no second call:
    // heard_count stays 1. The repeater direction differs, as it lets one late burst through.
    feed_paced(call[2]);  // old: dropped
    take();
    ASSERT_EQ(snap.heard_count, 1u);
    const HeardCall& h = snap.heard[0];
    EXPECT_EQ(h.direction, kNet);
    EXPECT_EQ(h.slot, 2);
    EXPECT_EQ(h.ids.source, 2620456u);
    EXPECT_EQ(h.tally.frames, call.size());
    EXPECT_EQ(h.tally.lost, 2u);
    EXPECT_EQ(h.tally.corrected, 1u);
    EXPECT_EQ(h.tally.replaced, 1u);
    EXPECT_EQ(h.end, CallEnd::terminator);
    EXPECT_EQ(snap.counters.vocoder_corrected[1], 1u);
    EXPECT_EQ(snap.counters.vocoder_replaced[1], 1u);
    EXPECT_EQ(snap.counters.frames[1][1], call.size());
    EXPECT_EQ(snap.counters.drops[1][kOld], 1u);
    EXPECT_EQ(sent().size(), call.size());
}

// A counter in byte 4 alone: its wrap 255 -> 0 is no loss, and a lost 0
// (255 -> 1) is one frame, not the 65,281 of 16-bit arithmetic.
TEST_F(StatusPublish, AByteFourCounterLosesOneFrameWhenItsZeroIsLost) {
    // Only the bursts' numbers are listed; the header takes the number before the first and the
    // terminator the one after the last, so neither adds a gap. From 255 to 1 is a step of 2
    // modulo 256, and from 65535 to 1 a step of 2 modulo 65536: one frame lost in each.
    const struct {
        std::vector<uint16_t> numbers;
        uint32_t lost;
    } cases[] = {
        {{253, 254, 255, 0, 1, 2}, 0},
        {{253, 254, 255, 1, 2}, 1},
        {{65534, 65535, 0, 1}, 0},
        {{65534, 65535, 1, 2}, 1},
    };
    for (const auto& c : cases) {
        const CallIds ids{2620777, 9, CALL_TYPE_GROUP};
        feed_paced(master_header(ids, static_cast<uint16_t>(c.numbers[0] - 1)));
        int i = 0;
        for (uint16_t n : c.numbers) {
            feed_paced(master_burst(i % 6, ids, n, vocoders(i)));
            ++i;
        }
        feed_paced(master_terminator(ids, static_cast<uint16_t>(c.numbers.back() + 1)));
        take();
        // The board keeps the calls of the earlier cases, so the count grows and only heard[0],
        // the newest, belongs to this case.
        ASSERT_GE(snap.heard_count, 1u);
        EXPECT_EQ(snap.heard[0].tally.lost, c.lost) << "from " << c.numbers[0] << ", " << c.numbers.size() << " bursts";
    }
}

TEST_F(StatusPublish, ANetworkCallThatTimesOutAndASecondSourceAndBadLengths) {
    const CallIds ids{2620301, 9, CALL_TYPE_GROUP};
    const CallIds other{2620302, 9, CALL_TYPE_GROUP};
    feed_paced(master_header(ids, 1));
    feed_paced(master_burst(0, ids, 2, vocoders(1)));
    feed_paced(master_burst(1, other, 3, vocoders(2)));  // locked out
    feed(master_burst(1, ids, 4, vocoders(3)), 40);       // a 40-byte datagram
    // With no terminator fed, the call ends only when the timeout check runs after 3.1 s of
    // silence on FakeClock.
    FakeClock::mono += 3'100'000;
    master_reader_timeout(state, ctx);
    take();
    ASSERT_EQ(snap.heard_count, 1u);
    EXPECT_EQ(snap.heard[0].end, CallEnd::timeout);
    // The header and the first burst; the other source's burst and the 40-byte datagram count as
    // drops, not as frames.
    EXPECT_EQ(snap.heard[0].tally.frames, 2u);
    EXPECT_EQ(snap.counters.drops[1][kOther], 1u);
    EXPECT_EQ(snap.counters.drops[1][kLength], 1u);
    EXPECT_FALSE(snap.calls[1][1].active);
}

TEST_F(StatusPublish, ADecodedPositionReport) {
    PositionReports reports;
    // A data header, the counted first block, then the text in blocks.
    const char text[] = "xxxxxN4807.1234E01131.2345x042yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy";
    // A voice packet serves as the template, so fields not overwritten here, the slot among them,
    // keep its values. block is either null or has POSITION_BLOCK_LEN readable bytes.
    auto data_packet = [&](uint8_t kind, const char* block) {
        Bytes p(Voice_zovu_B.begin(), Voice_zovu_B.end());
        p.resize(DATA_TEXT + POSITION_BLOCK_LEN + 10);
        p[MOT_OPCODE] = OP_DATA;
        p[MOT_PACKET_KIND] = kind;
        put_be<3>(p.data() + MOT_SOURCE_ID, 2620123);
        put_be<3>(p.data() + MOT_DESTINATION_ID, 5057);
        if (block != nullptr) std::memcpy(p.data() + DATA_TEXT, block, POSITION_BLOCK_LEN);
        return p;
    };
    EXPECT_FALSE(position_data_hook(reports, data_packet(DATA_KIND_HEADER, nullptr), reader));
    position_data_hook(reports, data_packet(DATA_KIND_BLOCK, text), reader);
    // The text starts again from its beginning, in steps of 16 characters. The last copy begins at
    // text + 48, so the filler must reach at least 48 + POSITION_BLOCK_LEN.
    for (int b = 0; b < 4; ++b) position_data_hook(reports, data_packet(DATA_KIND_BLOCK, text + 16 * b), reader);
    take();
    ASSERT_GE(snap.position_count, 1u);
    const PositionEntry& p = snap.positions[0];
    EXPECT_EQ(p.slot, 2);
    EXPECT_EQ(p.source, 2620123u);
    EXPECT_EQ(p.destination, 5057u);
    // Nine characters are kept of each coordinate: N4807.1234 loses its last digit, E01131.2345
    // its last two.
    EXPECT_STREQ(p.latitude, "N4807.123");
    EXPECT_STREQ(p.longitude, "E01131.23");
    EXPECT_EQ(snap.counters.positions[1], snap.position_count);
    EXPECT_EQ(reports.per_slot[1].decoded, snap.position_count);
}

}  // namespace
}  // namespace corvane::test
