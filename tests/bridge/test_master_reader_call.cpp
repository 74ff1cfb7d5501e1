// SPDX-License-Identifier: GPL-2.0-or-later
// The master voice reader: calls from the master become Motorola voice calls.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "test_master_reader_support.hpp"

namespace corvane::test {
namespace {

using MasterReaderCall = MasterReaderFixture;

constexpr std::array<std::size_t, 6> kBurstLen = {62, 67, 67, 67, 76, 67};
constexpr std::array<uint8_t, 6> kEmbByte = {0, 0x12, 0x16, 0x16, 0x14, 0x10};

TEST_F(MasterReaderCall, FirstCallAfterStartIsOneHeaderEighteenBurstsAndATerminator) {
    const CallIds ids;
    testing::internal::CaptureStdout();
    feed_paced(master_header(ids, 1));
    for (int i = 0; i < 18; ++i) feed_paced(master_burst(i % 6, ids, static_cast<uint16_t>(2 + i), vocoders(i)));
    feed_paced(master_terminator(ids, 20));
    const std::string out = testing::internal::GetCapturedStdout();
    const auto packets = sent();
    ASSERT_EQ(packets.size(), 20u);

    const std::string stamp = stamp_of(kWall);
    EXPECT_EQ(out.find("\n" + std::string(78, '_') + "\n" + stamp +
                       " RX SLOT=2 DST_ID=262 SRC_ID=2620001 TYPE=Voice\n" + stamp + " SENDE EIN 1\n"),
              0u)
        << out;
    EXPECT_EQ(count_of(out, " SENDE EIN "), 1u);
    EXPECT_NE(out.find(stamp + " VOICE RX SLOT 2 ENDE USER_ID=2620001 \n" + stamp + " SENDE AUS 1\n"),
              std::string::npos);
    // The link control completes with burst E (LCSS 2), three times, but is shown once.
    EXPECT_EQ(count_of(out, stamp + " EMB-Hardbits: CC:0001 PI:0 LCSS:10\r\n" + stamp +
                                " EMB-Decode Slot:2 DestID:262 SrcID:2620001\r\n"),
              1u)
        << out;
    for (const char* absent : {"Ferr", "AMBE", "BER", "No voice", "add delay", "DMR-ID"})
        EXPECT_EQ(out.find(absent), std::string::npos) << absent;
    EXPECT_TRUE(FakeClock::sleeps.empty());

    const Bytes flctrl = pkt_call_control(packets[0]);
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const Bytes& p = packets[i];
        SCOPED_TRACE("packet " + std::to_string(i));
        EXPECT_TRUE(pkt_signed(p));
        EXPECT_EQ(p[MOT_OPCODE], OP_GROUP_VOICE);
        EXPECT_EQ(be_at<4>(p, MOT_PEER_ID), 0x0027FAC3u);
        EXPECT_EQ(p[MOT_CALL_SEQUENCE], 1);
        EXPECT_EQ(pkt_source(p), ids.source);
        EXPECT_EQ(pkt_destination(p), ids.destination);
        EXPECT_EQ(pkt_call_control(p), flctrl);
        EXPECT_EQ(pkt_number(p), i + 1);
        EXPECT_EQ(pkt_timestamp(p), 1000000000u + 480u * (i + 1));
    }
    for (std::size_t b : {0u, 1u, 2u, 3u}) EXPECT_LT(flctrl[b], 255);

    const Bytes& header = packets.front();
    EXPECT_EQ(header.size(), 66u);
    EXPECT_EQ(header[MOT_PHASE], MOT_PHASE_FIRST_HEADER);
    EXPECT_EQ(be_at<3>(header, MOT_ID_BLOCK_DESTINATION), ids.destination);
    EXPECT_EQ(be_at<3>(header, MOT_ID_BLOCK_SOURCE), ids.source);

    for (int i = 0; i < 18; ++i) {
        const Bytes& p = packets[1 + i];
        const int k = i % 6;
        SCOPED_TRACE("burst " + std::to_string(i));
        ASSERT_EQ(p.size(), kBurstLen[k]);
        EXPECT_EQ(p[MOT_PHASE], MOT_PHASE_REPEAT);
        EXPECT_EQ(p[MOT_PACKET_KIND] & 0x3F, MOT_KIND_BURST);
        EXPECT_EQ((p[MOT_BURST_FLAGS] & MOT_SUPERFRAME_START) != 0, k == 0);
        for (unsigned n = 0; n < 3; ++n) expect_vocoder(p, n, vocoders(i)[n]);
        EXPECT_FALSE(pkt_bit(p, 414));
        EXPECT_FALSE(pkt_bit(p, 415));
        if (k == 0) continue;
        const std::array<uint8_t, 32> zero{};
        EXPECT_EQ(pkt_embedded(p), k == 5 ? zero : lc_fragment(ids, k - 1));
        EXPECT_EQ(p[p.size() - TRAILER_LEN - 1], kEmbByte[k]);
        if (k == 4) {
            EXPECT_EQ(be_at<3>(p, MOT_E_TRAILER_DESTINATION), ids.destination);
            EXPECT_EQ(be_at<3>(p, MOT_E_TRAILER_SOURCE), ids.source);
        }
    }

    const Bytes& end = packets.back();
    EXPECT_EQ(end.size(), 64u);
    EXPECT_EQ(end[MOT_SLOT], MOT_SLOT_TERMINATOR);
    EXPECT_EQ(end[MOT_PHASE], MOT_PHASE_TERMINATOR);
    EXPECT_EQ(be_at<3>(end, MOT_ID_BLOCK_DESTINATION), ids.destination);
    EXPECT_EQ(be_at<3>(end, MOT_ID_BLOCK_SOURCE), ids.source);
    EXPECT_EQ(state.transmitting, 0);
}

TEST_F(MasterReaderCall, CallControlBytesAreDrawnFreshForEachCallFromTheWallSecond) {
    const CallIds ids;
    auto call = [&](uint16_t first) {
        feed_paced(master_header(ids, first));
        feed_paced(master_terminator(ids, static_cast<uint16_t>(first + 1)));
        return pkt_call_control(sent().front());
    };
    testing::internal::CaptureStdout();
    const Bytes first = call(1);
    const Bytes same_second = call(3);
    FakeClock::wall += 1;
    const Bytes next_second = call(5);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(first, same_second);
    EXPECT_NE(first, next_second);
}

TEST_F(MasterReaderCall, RepeatedHeaderKeepsTheCallAHeaderAfterABurstStartsANewOne) {
    const CallIds ids;
    testing::internal::CaptureStdout();
    feed_paced(master_header(ids, 1));
    feed_paced(master_header(ids, 2));
    feed_paced(master_burst(0, ids, 3, vocoders(0)));
    feed_paced(master_header(ids, 4));
    state.v2m_seq_num = 255;
    feed_paced(master_terminator(ids, 5));
    feed_paced(master_header(ids, 6));
    const std::string out = testing::internal::GetCapturedStdout();
    const auto p = sent();
    ASSERT_EQ(p.size(), 6u);
    EXPECT_EQ(p[0][MOT_PHASE], MOT_PHASE_FIRST_HEADER);
    EXPECT_EQ(p[1][MOT_PHASE], MOT_PHASE_REPEAT);
    EXPECT_EQ(p[1][MOT_CALL_SEQUENCE], 1);
    EXPECT_EQ(p[3][MOT_PHASE], MOT_PHASE_FIRST_HEADER);
    EXPECT_EQ(p[3][MOT_CALL_SEQUENCE], 2);
    EXPECT_EQ(p[5][MOT_CALL_SEQUENCE], 0) << "255 is followed by 0";
    EXPECT_EQ(count_of(out, " SENDE EIN 1\n"), 1u);
    EXPECT_EQ(count_of(out, " SENDE EIN 2\n"), 1u);
    EXPECT_EQ(count_of(out, " SENDE EIN 0\n"), 1u);
}

TEST_F(MasterReaderCall, BurstPacketNumbersDropOldOnesAndReportSkips) {
    const CallIds ids;
    testing::internal::CaptureStdout();
    feed_paced(master_header(ids, 9));
    for (uint16_t n : {10, 11, 13, 12, 0, 1}) feed_paced(master_burst(0, ids, n, vocoders(n)));
    feed_paced(master_terminator(ids, 1));  // not above the last: call ends, nothing sent
    const int transmitting_after_old_terminator = state.transmitting;
    feed_paced(master_terminator(ids, 2));  // idle, but new: sent
    const std::string out = testing::internal::GetCapturedStdout();
    std::vector<uint16_t> numbers;
    for (const auto& p : sent()) numbers.push_back(pkt_number(p));
    EXPECT_EQ(numbers, (std::vector<uint16_t>{9, 10, 11, 13, 0, 1, 2}));
    EXPECT_EQ(count_of(out, "Ferr: "), 1u) << out;
    EXPECT_EQ(count_of(out, "\nFerr: 11 13\n"), 1u) << out;
    EXPECT_EQ(count_of(out, " SENDE AUS 1\n"), 2u);
    EXPECT_EQ(transmitting_after_old_terminator, 0);
}

TEST_F(MasterReaderCall, CallTypeZeroSendsPrivateVoiceInEveryPacket) {
    struct Case {
        uint8_t call_type;
        uint8_t opcode;
    };
    testing::internal::CaptureStdout();
    uint16_t n = 1;
    for (const Case c : {Case{1, 0x80}, Case{0, 0x81}, Case{2, 0x80}}) {
        const CallIds ids{2620001, 262, c.call_type};
        feed_paced(master_header(ids, n++));
        feed_paced(master_burst(0, ids, n++, vocoders(1)));
        feed_paced(master_burst(1, ids, n++, vocoders(2)));
        feed_paced(master_terminator(ids, n++));
        const auto p = sent();
        ASSERT_EQ(p.size(), 4u);
        for (const auto& pkt : p) EXPECT_EQ(pkt[MOT_OPCODE], c.opcode) << int{c.call_type};
    }
    testing::internal::GetCapturedStdout();
}

TEST_F(MasterReaderCall, OnlyDatagramsOf72Or73BytesFromTheMasterAreFrames) {
    struct Case {
        int len;
        bool from_master;
        bool converted;
    };
    const CallIds ids;
    Bytes reference;
    for (const Case c : {Case{72, true, true}, Case{73, true, true}, Case{71, true, false}, Case{74, true, false},
                         Case{72, false, false}}) {
        SCOPED_TRACE(c.len);
        MasterReaderState fresh;
        state = fresh;
        master_reader_start(state, ctx);
        const sockaddr_in stranger = make_address("127.0.0.2", MASTER_AUDIO_PORT);
        testing::internal::CaptureStdout();
        feed(master_header(ids, 7), c.len, c.from_master ? &master_addr : &stranger);
        const std::string out = testing::internal::GetCapturedStdout();
        const auto p = sent();
        if (!c.converted) {
            EXPECT_TRUE(p.empty());
            EXPECT_EQ(out, "");
            continue;
        }
        ASSERT_EQ(p.size(), 1u);
        if (reference.empty()) reference = p[0];
        EXPECT_EQ(p[0], reference) << "the 73rd byte is ignored";
    }
}

TEST_F(MasterReaderCall, LoginByteFirstMakesAFrameTimeslotZero) {
    VoiceFrame f = master_header(CallIds{}, 3);
    f[0] = 0x41;
    testing::internal::CaptureStdout();
    feed(f);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" RX SLOT=0 DST_ID=262 SRC_ID=2620001 TYPE=Voice\n"), std::string::npos) << out;
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(state.transmitting, 0);
    EXPECT_EQ(out.find("SENDE"), std::string::npos);
}

TEST_F(MasterReaderCall, OtherTimeslotsAreLoggedButNotConverted) {
    VoiceFrame f = master_header(CallIds{}, 3);
    testing::internal::CaptureStdout();
    for (uint8_t slot : {0x21, 0x20, 0x21, 0x23}) {
        f[FRAME_SLOT] = slot;
        feed(f);
    }
    f = master_terminator(CallIds{}, 4);
    f[FRAME_SLOT] = 0x21;
    feed(f);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count_of(out, " RX SLOT=1 "), 1u) << "announced once until its end";
    EXPECT_EQ(count_of(out, " RX SLOT=0 "), 1u);
    EXPECT_EQ(count_of(out, " VOICE RX SLOT 1 ENDE USER_ID=2620001 \n"), 1u);
    EXPECT_EQ(out.find("SLOT=3"), std::string::npos);
    EXPECT_TRUE(sent().empty());
}

TEST_F(MasterReaderCall, CallLockDropsOtherSourcesUntilTheCallEnds) {
    const CallIds a;
    const CallIds b{3100001, 262, CALL_TYPE_GROUP};
    testing::internal::CaptureStdout();
    feed_paced(master_header(a, 1));
    feed_paced(master_burst(0, b, 2, vocoders(1)));
    feed_paced(master_terminator(b, 3));
    feed_paced(master_burst(0, a, 4, vocoders(2)));
    feed_paced(master_terminator(a, 5));
    feed_paced(master_header(b, 6));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count_of(out, "DMR-ID change: 2620001 3100001\r\n"), 2u) << out;
    const auto p = sent();
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(pkt_number(p[1]), 4);
    EXPECT_EQ(pkt_number(p[2]), 5);
    EXPECT_EQ(pkt_source(p[3]), b.source);
    EXPECT_EQ(p[3][MOT_CALL_SEQUENCE], 2);
    EXPECT_EQ(count_of(out, " SENDE AUS "), 1u);
}

TEST_F(MasterReaderCall, NothingIsSentBeforeTheRepeaterIsKnownButTheCallGoesOn) {
    SharedAddress unset;
    ctx.from = &unset;
    const CallIds ids;
    testing::internal::CaptureStdout();
    feed_paced(master_header(ids, 1));
    feed_paced(master_burst(0, ids, 2, vocoders(0)));
    EXPECT_TRUE(sent().empty());
    ctx.from = &from;
    feed_paced(master_burst(1, ids, 3, vocoders(1)));
    testing::internal::GetCapturedStdout();
    const auto p = sent();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(pkt_timestamp(p[0]), 1000000000u + 3 * 480u);
    EXPECT_EQ(p[0][MOT_CALL_SEQUENCE], 1);
}

}  // namespace
}  // namespace corvane::test
