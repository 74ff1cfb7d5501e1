// SPDX-License-Identifier: GPL-2.0-or-later
// The master voice reader: pacing, the transmit timeout and wall-clock steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_master_reader_support.hpp"

namespace corvane::test {
namespace {

using MasterReaderTiming = MasterReaderFixture;

TEST_F(MasterReaderTiming, PacketsLeaveAbout60MsApart) {
    struct Case {
        int64_t last_send;  // monotonic microseconds
        int64_t interval;
        int64_t sleep;  // 0: none
    };
    const Case cases[] = {
        {12'990'000, 40'000, 20'000},  // across a change of the seconds count
        {12'990'000, 70'000, 0},
        {20'000'000, 58'000, 0},
        {20'000'000, 57'999, 2'001},
        {20'000'000, 0, 60'000},
    };
    const CallIds ids;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.last_send) + " + " + std::to_string(c.interval));
        restart_at(c.last_send);
        testing::internal::CaptureStdout();
        feed(master_header(ids, 1));
        FakeClock::sleeps.clear();
        FakeClock::mono += c.interval;
        feed(master_header(ids, 2));
        const auto header_sleeps = FakeClock::sleeps;
        FakeClock::sleeps.clear();
        // Measured from the end of the last send, after its wait.
        FakeClock::mono += 40'000;
        feed(master_burst(0, ids, 3, vocoders(1)));
        const std::string out = testing::internal::GetCapturedStdout();

        EXPECT_EQ(header_sleeps, c.sleep ? std::vector<int64_t>{c.sleep} : std::vector<int64_t>{});
        EXPECT_EQ(FakeClock::sleeps, std::vector<int64_t>{20'000}) << "bursts wait too, without a line";
        const std::string delay = stamp_of(kWall) + " add delay: " + std::to_string(c.interval) + "us to pacnum: 2\n";
        EXPECT_EQ(count_of(out, " add delay: "), c.sleep ? 1u : 0u) << out;
        if (c.sleep) {
            EXPECT_EQ(count_of(out, delay), 1u) << out;
        }
        EXPECT_EQ(sent().size(), 3u);
    }
}

// Frames that come faster than the repeater takes them (a backlog after a
// stall of the network) leave one per turn, each 60 ms after the one before
// was due: a late turn sends one packet, the next leaves no sooner than 58 ms
// after it and the one after that is back on time, so lateness never adds up.
TEST_F(MasterReaderTiming, ABacklogLeaves60MsApartAndALateTurnDoesNotMoveTheNext) {
    const CallIds ids;
    restart_at(20'000'000);
    const int64_t t0 = FakeClock::mono;
    testing::internal::CaptureStdout();
    auto hand = [&](const VoiceFrame& f) {
        state.v2m_Buffer.fill(0xFF);
        std::copy(f.begin(), f.end(), state.v2m_Buffer.begin());
        master_reader_handle(state, ctx, master_addr, 72);
    };
    hand(master_header(ids, 1));
    master_reader_send_due(state, ctx);
    ASSERT_EQ(sent().size(), 1u) << "the header leaves at once";
    for (int n = 0; n < 6; ++n) hand(master_burst(n, ids, static_cast<uint16_t>(2 + n), vocoders(n)));
    struct Turn {
        int64_t at;       // after t0
        std::size_t sends;
        int64_t next;     // the next due time after t0; -1: nothing due
    };
    const Turn turns[] = {
        {0, 0, 60'000},         {59'999, 0, 60'000},  {60'000, 1, 120'000},
        {125'000, 1, 183'000},  // 5 ms late: the next no sooner than 58 ms after this send
        {183'000, 1, 241'000},  // then 2 ms a packet back toward its time
        {241'000, 1, 300'000},  {300'000, 1, 360'000},  // on time again
        {400'000, 1, -1},       // long late: still one, nothing sent twice
    };
    for (const Turn& t : turns) {
        SCOPED_TRACE(t.at);
        FakeClock::mono = t0 + t.at;
        master_reader_send_due(state, ctx);
        EXPECT_EQ(sent().size(), t.sends);
        EXPECT_EQ(master_reader_next_due(state, ctx), t.next < 0 ? NOTHING_DUE : t0 + t.next);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(FakeClock::sleeps.empty()) << "the reader never sleeps for a send";
    EXPECT_EQ(count_of(out, " add delay: "), 0u) << "bursts wait without a line";
}

TEST_F(MasterReaderTiming, WallClockStepsNeitherStallNorEndACall) {
    const CallIds ids;
    testing::internal::CaptureStdout();
    feed_paced(master_header(ids, 1));
    feed_paced(master_burst(0, ids, 2, vocoders(0)));
    FakeClock::wall -= 3600;
    feed_paced(master_burst(1, ids, 3, vocoders(1)));
    EXPECT_STREQ(master_log_stamp(state), stamp_of(kWall - 3600).c_str()) << "log lines keep the wall clock";
    feed_paced(master_burst(2, ids, 4, vocoders(2)));
    FakeClock::wall += 7200;
    FakeClock::mono += 1'000'000;
    EXPECT_FALSE(master_reader_timeout(state, ctx)) << "a step forward does not end the call";
    feed_paced(master_burst(3, ids, 5, vocoders(3)));
    FakeClock::mono += 3'000'000;
    EXPECT_TRUE(master_reader_timeout(state, ctx));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(FakeClock::sleeps.empty());
    EXPECT_EQ(sent().size(), 5u);
    EXPECT_EQ(count_of(out, " SENDE TIMEOUT 1\n"), 1u) << out;
    EXPECT_EQ(state.slot(2).state(), CallState::idle);
}

TEST_F(MasterReaderTiming, TimeoutComparesWholeSecondsAtTheStartOfATurn) {
    struct Case {
        int64_t last_voice;
        int64_t now;
        bool fires;
    };
    const Case cases[] = {
        {10'999'000, 13'000'000, true},
        {10'000'000, 12'999'999, false},
        {10'000'000, 13'000'000, true},
    };
    UdpSocket audio;
    UdpSocket master;
    ctx.audio_sock = audio.fd();
    ctx.master_ip = master.addr().sin_addr.s_addr;
    const CallIds ids;
    auto from_master = [&](const Bytes& d) {
        master.send_to(audio, d);
        EXPECT_EQ(master_reader_turn(state, ctx), MasterTurn::datagram);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.last_voice) + " -> " + std::to_string(c.now));
        restart_at(c.last_voice);
        testing::internal::CaptureStdout();
        const VoiceFrame header = master_header(ids, 1);
        from_master(Bytes(header.begin(), header.end()));
        FakeClock::mono = c.now;
        const std::string before = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        from_master(Bytes{0x55});
        const std::string turn = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        const VoiceFrame next = master_header(ids, 2);
        from_master(Bytes(next.begin(), next.end()));
        const std::string after = testing::internal::GetCapturedStdout();
        const auto p = sent();

        EXPECT_EQ(count_of(before, " SENDE EIN 1\n"), 1u);
        EXPECT_EQ(turn, c.fires ? stamp_of(kWall) + " SENDE TIMEOUT 1\n" : "");
        ASSERT_EQ(p.size(), 2u) << "no terminator after a timeout";
        EXPECT_EQ(p[1][MOT_PHASE], c.fires ? MOT_PHASE_FIRST_HEADER : MOT_PHASE_REPEAT);
        EXPECT_EQ(p[1][MOT_CALL_SEQUENCE], c.fires ? 2 : 1);
        EXPECT_EQ(count_of(after, " SENDE EIN 2\n"), c.fires ? 1u : 0u);
        EXPECT_EQ(count_of(after, " RX SLOT=2 "), c.fires ? 1u : 0u) << "the timeout clears the slot's flag";
    }
}

}  // namespace
}  // namespace corvane::test
