// SPDX-License-Identifier: GPL-2.0-or-later
// The master voice reader: calls from the master become Motorola voice calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/lc_model.hpp"
#include "test_master_reader_support.hpp"

namespace corvane::test {
namespace {

using MasterReaderCall = MasterReaderFixture;

// The ID block of a voice header or terminator: FLCO, FID 0, options 0, the
// IDs, and RS(12,9) parity that checks with the packet's own mask only.
void expect_id_block(const Bytes& p, const CallIds& ids, uint8_t mask, uint8_t other_mask) {
    // The block takes up bytes 38 to 49, so 50 bytes is the least the copy below can read. A
    // failed ASSERT leaves just this helper; the calling test goes on with its next check.
    ASSERT_GE(p.size(), 50u);
    std::array<uint8_t, 12> block{};
    std::copy_n(p.begin() + 38, 12, block.begin());
    // Any call type other than private must give FLCO 0x00. The call type test further down also
    // sends type 2 through here.
    EXPECT_EQ(block[0], ids.call_type == CALL_TYPE_PRIVATE ? 0x03 : 0x00);
    EXPECT_EQ(block[1] | block[2], 0);
    EXPECT_EQ(be_at<3>(p, MOT_ID_BLOCK_DESTINATION), ids.destination);
    EXPECT_EQ(be_at<3>(p, MOT_ID_BLOCK_SOURCE), ids.source);
    EXPECT_TRUE(rs129_model_check(block, mask));
    // The parity has to fail with the other mask as well. Headers are checked with 0x96 and
    // terminators with 0x99, so a converter that swapped the two is caught here.
    EXPECT_FALSE(rs129_model_check(block, other_mask));
}

// Packet length by place in the superframe, index 0 being burst A. E (index 4) is 9 bytes longer
// than its neighbours and is the burst whose trailer IDs are checked below.
constexpr std::array<std::size_t, 6> kBurstLen = {62, 67, 67, 67, 76, 67};
// The byte expected right before the trailer, with the same index. Entry 0 is not compared,
// because the loop leaves burst A before it gets there.
constexpr std::array<uint8_t, 6> kEmbByte = {0, 0x12, 0x16, 0x16, 0x14, 0x10};

// Feeds one whole call, then checks the log and the packets separately. The header is frame 1, the
// 18 bursts (three superframes) are 2 to 19 and the terminator is 20; the packet checks rely on
// this numbering.
TEST_F(MasterReaderCall, FirstCallAfterStartIsOneHeaderEighteenBurstsAndATerminator) {
    const CallIds ids;
    testing::internal::CaptureStdout();
    feed_paced(master_header(ids, 1));
    for (int i = 0; i < 18; ++i) feed_paced(master_burst(i % 6, ids, static_cast<uint16_t>(2 + i), vocoders(i)));
    feed_paced(master_terminator(ids, 20));
    const std::string out = testing::internal::GetCapturedStdout();
    // sent() hands over what went out since it was last asked, so the result is kept for all the
    // checks.
    const auto packets = sent();
    // The code below indexes the vector up to packet 18, so a wrong count must end the test here
    // and not read past the end.
    ASSERT_EQ(packets.size(), 20u);

    const std::string stamp = stamp_of(kWall);
    // Position 0 is required, not just a match: the line of 78 underscores has to open the output,
    // ahead of the RX line and the start of sending.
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
    // A call without gaps in its numbers and with one source gives no cause for these texts. Later
    // tests provoke "Ferr" and "DMR-ID" on purpose.
    for (const char* absent : {"Ferr", "AMBE", "BER", "No voice", "add delay", "DMR-ID"})
        EXPECT_EQ(out.find(absent), std::string::npos) << absent;
    EXPECT_TRUE(FakeClock::sleeps.empty());

    // The header's control bytes are the reference for all 20 packets. They are compared with each
    // other and not with fixed values, since they are drawn per call.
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
        // The timestamp moves one step per packet and starts one step past the base: 1000000480
        // for the header, 1000000960 for the first burst, 1000009600 for the terminator.
        EXPECT_EQ(pkt_timestamp(p), 1000000000u + 480u * (i + 1));
    }
    for (std::size_t b : {0u, 1u, 2u, 3u}) EXPECT_LT(flctrl[b], 255);

    const Bytes& header = packets.front();
    EXPECT_EQ(header.size(), 66u);
    // This phase marks the header that opens a call. The bursts after it carry the repeat phase,
    // and so does a header that is sent again.
    EXPECT_EQ(header[MOT_PHASE], MOT_PHASE_FIRST_HEADER);
    expect_id_block(header, ids, 0x96, 0x99);

    // Packet 0 is the header, so burst i is packet 1 + i, and k is its place in the superframe.
    // Burst 10, for example, is packet 11 with k = 4, a burst E.
    for (int i = 0; i < 18; ++i) {
        const Bytes& p = packets[1 + i];
        const int k = i % 6;
        SCOPED_TRACE("burst " + std::to_string(i));
        // The length has to be right before the checks below count back from the end of the
        // packet.
        ASSERT_EQ(p.size(), kBurstLen[k]);
        EXPECT_EQ(p[MOT_PHASE], MOT_PHASE_REPEAT);
        // The kind is compared in the low six bits; the mask keeps the upper two out of it.
        EXPECT_EQ(p[MOT_PACKET_KIND] & 0x3F, MOT_KIND_BURST);
        // Bursts 0, 6 and 12 must have the flag and the other 15 must not, so a stray superframe
        // start fails just like a lost one.
        EXPECT_EQ((p[MOT_BURST_FLAGS] & MOT_SUPERFRAME_START) != 0, k == 0);
        // vocoders() returns the same data for the same seed, so the expected voice is built again
        // here. As the seed differs per burst, voice that lands in the wrong packet is noticed.
        for (unsigned n = 0; n < 3; ++n) expect_vocoder(p, n, vocoders(i)[n]);
        EXPECT_FALSE(pkt_bit(p, 414));
        EXPECT_FALSE(pkt_bit(p, 415));
        if (k == 0) continue;
        const std::array<uint8_t, 32> zero{};
        // B to E carry link control fragments 0 to 3, and F carries 32 zeros. For burst D, k is 3
        // and the expected piece is fragment 2.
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
    expect_id_block(end, ids, 0x99, 0x96);
    // The packets do not show whether the call was closed inside the reader, so the slot's state
    // is checked too.
    EXPECT_EQ(state.slot(2).state(), CallState::idle);
}

// Runs three short calls, the first two within one wall second. Their equal bytes show that
// neither the packet number nor the call sequence goes into the draw; the third call differs
// because the second has moved on.
TEST_F(MasterReaderCall, CallControlBytesAreDrawnFreshForEachCallFromTheWallSecond) {
    const CallIds ids;
    auto call = [&](uint16_t first) {
        feed_paced(master_header(ids, first));
        feed_paced(master_terminator(ids, static_cast<uint16_t>(first + 1)));
        // Asking sent() here also empties it, so front() is the header of this call and not of an
        // earlier one.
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
    // No burst has come since the first header, so this one repeats it: sequence 1 stays, the
    // phase is repeat and no second start is logged.
    feed_paced(master_header(ids, 2));
    feed_paced(master_burst(0, ids, 3, vocoders(0)));
    // The same header after a burst opens call 2, although no terminator has ended call 1.
    feed_paced(master_header(ids, 4));
    // Puts the counter at its top while call 2 is still open, so that the next new call has to
    // wrap it: 255 + 1 gives 0 in one byte.
    state.slot(2).converter().seq_num = 255;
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
    // The number in this line is the call sequence. One line for each of 1, 2 and 0 means that the
    // repeated header did not log a start of its own.
    EXPECT_EQ(count_of(out, " SENDE EIN 1\n"), 1u);
    EXPECT_EQ(count_of(out, " SENDE EIN 2\n"), 1u);
    EXPECT_EQ(count_of(out, " SENDE EIN 0\n"), 1u);
}

TEST_F(MasterReaderCall, BurstPacketNumbersDropOldOnesAndReportSkips) {
    // 'H' header, 'B' burst, 'T' terminator, each with its packet number.
    struct Frame {
        char kind;
        uint16_t number;
    };
    // A burst is old when it lies up to 16 behind the last number taken. After 101, 85 is 16
    // behind and is dropped; 84 is 17 behind, so it is taken and logged as "Ferr: 101 84". The
    // distance wraps at 16 bits, which makes 65535 three behind 2.
    struct Case {
        const char* name;
        std::vector<Frame> frames;
        std::vector<uint16_t> sent;
        std::vector<std::string> ferr;  // every "Ferr" line, in order
    };
    // The window holds for 0 as well: after 10 it is 10 behind and dropped, after 41 or 255 it
    // lies outside and is taken without a report. A counter that wraps after one byte gets through
    // the same way: 1 after 255 is 254 behind, so it is taken, but logged because 0 is missing.
    const Case cases[] = {
        {"a skip is taken and logged; a repeat, one and three behind are dropped",
         {{'H', 9}, {'B', 10}, {'B', 11}, {'B', 13}, {'B', 12}, {'B', 13}, {'B', 10}, {'B', 14}},
         {9, 10, 11, 13, 14},
         {"Ferr: 11 13"}},
        {"16 behind is old, 17 behind starts again lower",
         {{'H', 100}, {'B', 101}, {'B', 85}, {'B', 84}, {'B', 85}},
         {100, 101, 84, 85},
         {"Ferr: 101 84"}},
        {"0 just after a low number is old too",
         {{'H', 9}, {'B', 10}, {'B', 0}, {'B', 11}},
         {9, 10, 11},
         {}},
        {"16-bit wrap with 0 lost; 65535 after 2 is three behind",
         {{'H', 65529}, {'B', 65530}, {'B', 65531}, {'B', 65532}, {'B', 65533}, {'B', 65534}, {'B', 65535}, {'B', 1},
          {'B', 2}, {'B', 2}, {'B', 65535}, {'B', 3}, {'T', 4}},
         {65529, 65530, 65531, 65532, 65533, 65534, 65535, 1, 2, 3, 4},
         {"Ferr: 65535 1"}},
        {"16-bit wrap through 0",
         {{'H', 65534}, {'B', 65535}, {'B', 0}, {'B', 1}},
         {65534, 65535, 0, 1},
         {}},
        {"byte 4 alone wraps with 0 lost",
         {{'H', 249}, {'B', 250}, {'B', 251}, {'B', 252}, {'B', 253}, {'B', 254}, {'B', 255}, {'B', 1}, {'B', 2},
          {'B', 3}, {'B', 4}, {'B', 4}, {'B', 1}, {'B', 5}, {'T', 6}},
         {249, 250, 251, 252, 253, 254, 255, 1, 2, 3, 4, 5, 6},
         {"Ferr: 255 1"}},
        {"before any frame is taken nothing is old and nothing a skip: a call without a header numbered below 0",
         {{'B', 65530}, {'B', 65531}, {'B', 65531}, {'B', 0}, {'B', 1}},
         {65530, 65531, 0, 1},
         {}},  // 0 is a counter's restart, never reported as a skip
        {"byte 4 alone through 0: no skip",
         {{'H', 253}, {'B', 254}, {'B', 255}, {'B', 0}, {'B', 1}, {'B', 2}, {'T', 3}},
         {253, 254, 255, 0, 1, 2, 3},
         {}},
        {"0 out of turn is taken silently, the 1 after it is the next",
         {{'H', 40}, {'B', 41}, {'B', 0}, {'B', 1}, {'B', 2}},
         {40, 41, 0, 1, 2},
         {}},
        {"0 repeated, or late, is still old",
         {{'H', 254}, {'B', 255}, {'B', 0}, {'B', 0}, {'B', 1}, {'B', 0}, {'B', 2}},
         {254, 255, 0, 1, 2},
         {}},
        {"before any frame is taken a burst numbered 0 goes",
         {{'B', 0}, {'B', 0}, {'B', 1}},
         {0, 1},
         {}},
        {"a terminator repeating the last number ends the call unsent; a new one goes",
         {{'H', 9}, {'B', 10}, {'T', 10}, {'T', 11}},
         {9, 10, 11},
         {}},
    };
    const CallIds ids;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new state, or its first bursts would be judged against the last number
        // of the case before. The reader is started after the copy, because the copy replaces the
        // whole state.
        MasterReaderState fresh;
        state = fresh;
        master_reader_start(state, ctx);
        testing::internal::CaptureStdout();
        // Place in the superframe, kept apart from the packet number. It moves on even for bursts
        // the reader drops, and a header sets it back to burst A.
        int k = 0;
        for (const Frame& f : c.frames) {
            if (f.kind == 'H') {
                feed_paced(master_header(ids, f.number));
                k = 0;
            } else if (f.kind == 'T') {
                feed_paced(master_terminator(ids, f.number));
            } else {
                feed_paced(master_burst(k, ids, f.number, vocoders(f.number)));
                k = (k + 1) % 6;
            }
        }
        const std::string out = testing::internal::GetCapturedStdout();
        std::vector<uint16_t> numbers;
        for (const auto& p : sent()) numbers.push_back(pkt_number(p));
        EXPECT_EQ(numbers, c.sent);
        std::vector<std::string> ferr;
        // Cuts each report out up to its newline. Searching on from at + 1 gets past the current
        // match; from at itself the loop would find the same one again and not end.
        for (auto at = out.find("Ferr: "); at != std::string::npos; at = out.find("Ferr: ", at + 1))
            ferr.push_back(out.substr(at, out.find('\n', at) - at));
        EXPECT_EQ(ferr, c.ferr) << out;
        // Every terminator, sent or not, ends the call.
        const auto terminators = std::count_if(c.frames.begin(), c.frames.end(), [](const Frame& f) { return f.kind == 'T'; });
        // In the last case terminator 10 is not sent but 11 is, and both must be logged. The 1 is
        // the call sequence, which a fresh state gives to the first call.
        EXPECT_EQ(count_of(out, " SENDE AUS 1\n"), static_cast<std::size_t>(terminators));
        // Cases that stop on a burst leave their call open, so idle is asked for just where a
        // terminator came.
        if (terminators > 0) {
            EXPECT_EQ(state.slot(2).state(), CallState::idle);
        }
    }
}

TEST_F(MasterReaderCall, CallTypeZeroSendsPrivateVoiceInEveryPacket) {
    struct Case {
        uint8_t call_type;
        uint8_t opcode;
    };
    testing::internal::CaptureStdout();
    // Numbers run on over the three calls, 1 to 4, 5 to 8 and 9 to 12, so no burst looks old.
    uint16_t n = 1;
    // Type 0 stands between two others, so a type left over from the previous call would show in
    // either direction.
    for (const Case c : {Case{1, 0x80}, Case{0, 0x81}, Case{2, 0x80}}) {
        const CallIds ids{2620001, 262, c.call_type};
        feed_paced(master_header(ids, n++));
        feed_paced(master_burst(0, ids, n++, vocoders(1)));
        feed_paced(master_burst(1, ids, n++, vocoders(2)));
        feed_paced(master_terminator(ids, n++));
        const auto p = sent();
        ASSERT_EQ(p.size(), 4u);
        for (const auto& pkt : p) EXPECT_EQ(pkt[MOT_OPCODE], c.opcode) << int{c.call_type};
        SCOPED_TRACE(int{c.call_type});
        expect_id_block(p.front(), ids, 0x96, 0x99);
        expect_id_block(p.back(), ids, 0x99, 0x96);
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
        // This sender uses the master's audio port and a valid length of 72, so its address is
        // what has to rule it out.
        const sockaddr_in stranger = make_address("127.0.0.2", MASTER_AUDIO_PORT);
        testing::internal::CaptureStdout();
        feed(master_header(ids, 7), c.len, c.from_master ? &master_addr : &stranger);
        const std::string out = testing::internal::GetCapturedStdout();
        const auto p = sent();
        // Rejected datagrams leave no trace: no packet and not a single line of log.
        if (!c.converted) {
            EXPECT_TRUE(p.empty());
            EXPECT_EQ(out, "");
            continue;
        }
        ASSERT_EQ(p.size(), 1u);
        // The 72-byte case comes first and sets the reference; the 73-byte packet must then equal
        // it byte for byte. That works because the state is fresh and the wall clock has not
        // moved, so sequence, timestamp and control bytes agree.
        if (reference.empty()) reference = p[0];
        EXPECT_EQ(p[0], reference) << "the 73rd byte is ignored";
    }
}

TEST_F(MasterReaderCall, LoginByteFirstMakesAFrameTimeslotZero) {
    VoiceFrame f = master_header(CallIds{}, 3);
    // The slot byte is left as it was, and an unchanged header is logged as slot 2. The first byte
    // therefore overrides it, and slot 2 must stay idle.
    f[0] = 0x41;
    testing::internal::CaptureStdout();
    feed(f);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" RX SLOT=0 DST_ID=262 SRC_ID=2620001 TYPE=Voice\n"), std::string::npos) << out;
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(state.slot(2).state(), CallState::idle);
    EXPECT_EQ(out.find("SENDE"), std::string::npos);
}

TEST_F(MasterReaderCall, OtherTimeslotsAreLoggedButNotConverted) {
    VoiceFrame f = master_header(CallIds{}, 3);
    testing::internal::CaptureStdout();
    // Slot 1 comes back after a frame on slot 0 and must not be announced again. 0x23 must not
    // produce a line for a slot 3.
    for (uint8_t slot : {0x21, 0x20, 0x21, 0x23}) {
        f[FRAME_SLOT] = slot;
        feed(f);
    }
    // The terminator closes the announced call on slot 1 in the log, although that call was not
    // converted.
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
    // A terminator from the other source must not end the running call. If it did, burst 4 would
    // no longer belong to it and "SENDE AUS" would be counted twice.
    feed_paced(master_terminator(b, 3));
    feed_paced(master_burst(0, a, 4, vocoders(2)));
    feed_paced(master_terminator(a, 5));
    feed_paced(master_header(b, 6));
    const std::string out = testing::internal::GetCapturedStdout();
    // One line for each of b's two frames during a's call. Its header after a's terminator adds
    // none, since the lock is gone by then.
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
    // With no repeater address the reader still gets the frames, but has nowhere to send them.
    ctx.from = &unset;
    const CallIds ids;
    testing::internal::CaptureStdout();
    feed_paced(master_header(ids, 1));
    feed_paced(master_burst(0, ids, 2, vocoders(0)));
    EXPECT_TRUE(sent().empty());
    // Points back to the fixture's address, as unset lives only as long as this test body.
    ctx.from = &from;
    feed_paced(master_burst(1, ids, 3, vocoders(1)));
    testing::internal::GetCapturedStdout();
    const auto p = sent();
    ASSERT_EQ(p.size(), 1u);
    // The two unsent packets have used up their steps: the third frame gets 1000001440, not
    // 1000000480. The sequence is still 1, so the call was not started anew.
    EXPECT_EQ(pkt_timestamp(p[0]), 1000000000u + 3 * 480u);
    EXPECT_EQ(p[0][MOT_CALL_SEQUENCE], 1);
}

}  // namespace
}  // namespace corvane::test
