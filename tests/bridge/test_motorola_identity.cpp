// SPDX-License-Identifier: GPL-2.0-or-later
// A Motorola call keeps the identity its header (or, joined late, its first
// burst E naming a voice call) gives it, whatever bytes 6..11 and byte 5 of
// its packets do; the talker alias the repeater reports in burst E goes into
// the next superframe's embedded LC and onto the status board.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "bridge/motorola_to_master.hpp"
#include "dmr/embedded_lc.hpp"
#include "master/voice_frame.hpp"
#include "support/board_clock.hpp"
#include "support/talker_alias_model.hpp"
#include "support/udp.hpp"
#include "support/voice_calls.hpp"

namespace corvane::test {
namespace {

constexpr auto kRep = CallDirection::repeater_to_network;
constexpr std::time_t kNow = 1700000000;

// The embedded bits of a burst frame (their places pinned in the voice frame tests).
std::array<uint8_t, 32> embedded_bits(const VoiceFrame& f) {
    std::array<uint8_t, 264> bits{};
    payload_to_burst_bits(f, bits);
    std::array<uint8_t, 32> out{};
    get_embedded_bits(bits, out);
    return out;
}

class MotorolaIdentity : public testing::Test {
protected:
    StatusBoard board{TestBoardClock::clock()};
    UdpSocket audio, master_rx;
    MotorolaToMasterSlots m2m;
    ReaderContext reader;
    BoardSnapshot snap;
    std::vector<VoiceFrame> sent;

    void SetUp() override {
        TestBoardClock::reset();
        reader.audio_sock = audio.fd();
        reader.master_audio = master_rx.addr();
        reader.board = &board;
        testing::internal::CaptureStdout();
    }
    void TearDown() override { testing::internal::GetCapturedStdout(); }
    void feed(const std::vector<Bytes>& call) {
        for (const Bytes& p : call)
            if (!motorola_voice_hook(m2m, p, reader)) sent.push_back(m2m.per_slot[1].sendhyt);
    }
    const BoardSnapshot& take() {
        board.snapshot(snap);
        return snap;
    }
    // The LC each superframe's bursts B..E carry, decoded with its checksum;
    // FLCO 0x3F where it does not decode. `first` is the index of the first burst A.
    std::vector<FullLc> superframe_lcs(std::size_t first) const {
        std::vector<FullLc> lcs;
        for (std::size_t a = first; a + 5 < sent.size(); a += 6) {
            EmbeddedLcCollector collector;
            FullLc lc{0x3F};
            const int lcss[] = {1, 3, 3, 2};
            int got = 0;
            for (int k = 1; k <= 4; ++k)
                got = addData(collector, embedded_bits(sent[a + static_cast<std::size_t>(k)]).data(), lcss[k - 1],
                              lc.data(), lc.data() + 3, lc.data() + 6);
            if (got != 1) lc = FullLc{0x3F};
            lcs.push_back(lc);
        }
        return lcs;
    }
};

TEST_F(MotorolaIdentity, AFirmwareShapedCallKeepsItsIdsAndCarriesItsAliasOneSuperframeLater) {
    const TaLcs alias = encode_talker_alias(0, ta_bytes("N0MJS Jonathan"), 14);
    const FirmwareCallSpec spec{.superframes = 9, .alias = {alias[0], alias[1], alias[2], alias[3]}};
    feed(firmware_call(spec));
    ASSERT_EQ(sent.size(), 1u + 6 * 9 + 1);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frame_source_id(sent[i]), spec.source);
        EXPECT_EQ(frame_destination_id(sent[i]), spec.destination);
        EXPECT_EQ(sent[i][62], CALL_TYPE_GROUP);
    }
    // Superframe k's burst E reports alias LC (k - 1) / 2 for odd k: superframe
    // k + 1 carries it, every other one the call's own LC.
    const FullLc own = make_voice_lc(FLCO_GROUP_VOICE, spec.destination, spec.source);
    const std::vector<FullLc> lcs = superframe_lcs(1);
    ASSERT_EQ(lcs.size(), 9u);
    for (std::size_t k = 0; k < lcs.size(); ++k) {
        SCOPED_TRACE(k);
        const bool after_alias = k >= 2 && k % 2 == 0;
        EXPECT_EQ(lcs[k], after_alias ? alias[(k / 2 - 1) % 4] : own);
    }

    take();
    ASSERT_EQ(snap.heard_count, 1u) << "one call, not one per stream";
    EXPECT_EQ(snap.counters.calls[0][1], 1u);
    EXPECT_EQ(snap.heard[0].ids.source, spec.source);
    EXPECT_EQ(snap.heard[0].ids.destination, spec.destination);
    EXPECT_STREQ(snap.heard[0].talker_alias.data(), "N0MJS Jonathan");
    EXPECT_EQ(snap.heard[0].tally.frames, sent.size());
}

// Where a call's identity comes from, and what is not a boundary.
TEST_F(MotorolaIdentity, TheHeaderOrTheFirstBurstENamesTheCall) {
    const FirmwareCallSpec plain{.superframes = 2};

    // The ID block's LC, where its parity checks, over other bytes 6..11.
    auto call = firmware_call(plain);
    put_be<3>(call[0].data() + MOT_SOURCE_ID, 0x4A5300);
    // Its parity failing: bytes 6..11 name the call (a private one, by opcode).
    auto other = firmware_call({.first = 800, .superframes = 1, .source = 3100777, .destination = 3100001});
    other[0][MOT_ID_BLOCK + 11] ^= 1;
    for (Bytes& p : other) p[MOT_OPCODE] = OP_PRIVATE_VOICE;
    // A header (5D) whose block fails, with alias bytes in 6..11, mid-call:
    // not a boundary; neither is byte 5 changing.
    auto again = firmware_call({.first = 900, .superframes = 2});
    Bytes repeat = again[0];
    repeat[MOT_PHASE] = MOT_PHASE_REPEAT;
    repeat[MOT_ID_BLOCK] ^= 0x40;
    put_be<3>(repeat.data() + MOT_SOURCE_ID, 0x4A5300);
    repeat[MOT_CALL_SEQUENCE] = 99;
    put_be<2>(repeat.data() + MOT_PACKET_NUMBER, 920);
    again.insert(again.begin() + 7, repeat);
    for (std::size_t i = 8; i < again.size(); ++i)
        put_be<2>(again[i].data() + MOT_PACKET_NUMBER, static_cast<uint16_t>(921 + i));

    feed(call);
    const std::size_t first_end = sent.size();
    feed(other);
    const std::size_t second_end = sent.size();
    feed(again);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        const bool second = i >= first_end && i < second_end;
        EXPECT_EQ(frame_source_id(sent[i]), second ? 3100777u : plain.source);
        EXPECT_EQ(frame_destination_id(sent[i]), second ? 3100001u : plain.destination);
        EXPECT_EQ(sent[i][62], second ? CALL_TYPE_PRIVATE : CALL_TYPE_GROUP);
    }
    take();
    ASSERT_EQ(snap.heard_count, 3u) << "a new header after the terminator is a new call";
    EXPECT_EQ(snap.heard[1].ids.source, 3100777u);
    EXPECT_TRUE(snap.heard[1].ids.is_private);
    EXPECT_EQ(snap.heard[0].end, CallEnd::terminator);
}

TEST_F(MotorolaIdentity, ACallJoinedLateTakesTheIdsOfItsFirstBurstENamingAVoiceCall) {
    // Bursts only; superframe 0 has alias bytes in 6..11 and a TA LC in E
    // (it names no call); superframe 1's E names it.
    const TaLcs alias = encode_talker_alias(1, ta_bytes("DL1ABC"), 6);
    auto call = firmware_call({.first = 40, .superframes = 4, .alias = {alias[0]}, .header = false});
    std::rotate(call.begin(), call.begin() + 6, call.begin() + 12);  // the alias superframe first
    for (std::size_t i = 0; i < call.size(); ++i) put_be<2>(call[i].data() + MOT_PACKET_NUMBER, static_cast<uint16_t>(40 + i));
    feed(call);
    ASSERT_EQ(sent.size(), call.size());
    EXPECT_EQ(frame_source_id(sent[0]), 0x4A5300u) << "nothing names the call yet: the packet's own bytes";
    for (std::size_t i = 10; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frame_source_id(sent[i]), 3100123u);
        EXPECT_EQ(frame_destination_id(sent[i]), 91u);
    }
    take();
    ASSERT_EQ(snap.heard_count, 1u);
    EXPECT_EQ(snap.heard[0].ids.source, 3100123u);
}

// A call silent past the timeout has ended: the next packets are not its.
TEST_F(MotorolaIdentity, TheIdentityEndsAtTheTimeout) {
    MotorolaToMaster st;
    auto call = firmware_call({.superframes = 1});
    for (std::size_t i = 0; i + 1 < call.size(); ++i) motorola_to_master(st, call[i], kNow);
    auto next = firmware_call({.first = 720, .superframes = 1, .source = 3100999, .header = false});
    EXPECT_EQ(motorola_to_master(st, next[0], kNow + M2M_CALL_TIMEOUT_S), VoiceStep::send);
    EXPECT_EQ(frame_source_id(st.sendhyt), 3100123u) << "within the timeout: the call's";
    EXPECT_EQ(motorola_to_master(st, next[1], kNow + 2 * M2M_CALL_TIMEOUT_S + 1), VoiceStep::send);
    EXPECT_EQ(frame_source_id(st.sendhyt), 3100999u) << "past it: the call has ended";
}

}  // namespace
}  // namespace corvane::test
