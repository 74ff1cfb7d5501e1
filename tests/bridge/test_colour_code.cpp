// SPDX-License-Identifier: GPL-2.0-or-later
// ColourCode toward the master: the slot type of header and terminator bursts
// and the EMB of bursts B..F, read by the tests' own model (not the daemon's
// coding routines); nothing else of a frame changes.
#include <gtest/gtest.h>

#include <array>
#include <ctime>
#include <vector>

#include "bridge/motorola_to_master.hpp"
#include "core/byte_order.hpp"
#include "dmr/AMBEplus2_33.hpp"
#include "master/voice_frame.hpp"
#include "motorola/opcodes.hpp"
#include "motorola/voice_packet.hpp"
#include "support/lc_model.hpp"
#include "support/reader_context.hpp"
#include "support/udp.hpp"

namespace corvane {
namespace {

using Bytes = std::vector<uint8_t>;
// Builds one fixed call of repeater packets, converts it to master frames and checks where the
// colour code lands. call() makes the packets from templates, and convert() runs them through a
// fresh converter and collects the frames. The main test compares each colour code's frames with
// those of the default one, bit by bit, and reads the changed fields back with the independent
// model. The last test sends the same packets through the voice hook and reads what arrives on the
// master's socket.
constexpr std::time_t kNow = 1700000000;
constexpr uint32_t kSource = 2620123, kDestination = 9;

// Copies a template and overwrites the fields the tests control. The template's length decides
// whether it has a phase byte: phase is written only when the length equals that of Voice_zovu66
// and is otherwise ignored.
Bytes packet(const auto& templ, uint16_t number, uint8_t phase = MOT_PHASE_FIRST_HEADER) {
    Bytes p(templ.begin(), templ.end());
    p[MOT_OPCODE] = OP_GROUP_VOICE;
    put_be<3>(p.data() + MOT_SOURCE_ID, kSource);
    put_be<3>(p.data() + MOT_DESTINATION_ID, kDestination);
    put_be<2>(p.data() + MOT_PACKET_NUMBER, number);
    if (templ.size() == Voice_zovu66.size()) p[MOT_PHASE] = phase;
    return p;
}

// A call: first header, a repeated header, two superframes, the terminator.
std::vector<Bytes> call() {
    std::vector<Bytes> c{packet(Voice_zovu66, 1), packet(Voice_zovu66, 2, MOT_PHASE_REPEAT)};
    // Numbers 1 and 2 went to the two headers. The twelve bursts take 3 to 14 and the terminator
    // 15, so the numbers run without a gap.
    uint16_t n = 3;
    for (int sf = 0; sf < 2; ++sf)
        for (int k = 0; k < 6; ++k) {
            Bytes b = k == 0 ? packet(Voice_zovu_A, n) : packet(Voice_zovu_B, n);
            ++n;
            // Only burst A may open a superframe, so the flag is cleared in the other five
            // whatever their template holds.
            if (k != 0) b[MOT_BURST_FLAGS] &= ~MOT_SUPERFRAME_START;
            // Gives each burst its own voice bytes, so a mixed-up burst would show. n has already
            // moved on: the burst numbered 3 uses n = 4 and starts 148, 159, and its byte 10 is
            // 258, which wraps to 2.
            for (std::size_t i = 0; i < 19; ++i) b[MOT_VOCODER + i] = static_cast<uint8_t>(37 * n + 11 * i);
            c.push_back(b);
        }
    c.push_back(packet(Voice_zovu64, n));
    return c;
}

// The converter state is new for each run and the time is constant, so two runs can differ only
// through colour_code. The frame is copied out after each packet because st.sendhyt belongs to the
// state and is used again for the next one.
std::vector<VoiceFrame> convert(uint8_t colour_code) {
    MotorolaToMaster st;
    std::vector<VoiceFrame> frames;
    testing::internal::CaptureStdout();
    for (const Bytes& p : call())
        if (motorola_to_master(st, p, kNow, 2, colour_code) == VoiceStep::send) frames.push_back(st.sendhyt);
    testing::internal::GetCapturedStdout();
    return frames;
}

// Reads bit b of the burst, most significant bit first. The payload starts at byte 26 with the two
// bytes of each pair swapped, which the ^ 1 undoes: bit 98 is in burst byte 12, so it is read from
// frame byte 26 + 13 = 39, shifted right by 5.
unsigned burst_bit(const VoiceFrame& f, unsigned b) { return (f[26 + ((b / 8) ^ 1u)] >> (7 - b % 8)) & 1u; }

// The frame bits (header and payload as burst bits) that differ between a and b.
std::vector<unsigned> differing_burst_bits(const VoiceFrame& a, const VoiceFrame& b) {
    std::vector<unsigned> bits;
    for (unsigned i = 0; i < 264; ++i)
        if (burst_bit(a, i) != burst_bit(b, i)) bits.push_back(i);
    return bits;
}
// Half-open range: in(b, 98, 10) accepts 98 to 107.
bool in(unsigned b, unsigned first, unsigned n) { return b >= first && b < first + n; }

// The model's argument is the seven EMB data bits: colour code from bit 3 up, PI in bit 2, LCSS in
// the low two. They reappear as the top seven bits of the codeword, as in 0x1391, whose leading
// 0001001 is 9. This pins the model to fixed values before the other tests rely on it.
TEST(ColourCodeModel, EmbCodewordsAsPublished) {
    EXPECT_EQ(test::emb_model_codeword(1), 0x0273);
    EXPECT_EQ(test::emb_model_codeword(2), 0x04E5);
    EXPECT_EQ(test::emb_model_codeword(9), 0x1391);  // colour code 1, PI 0, LCSS 1
    EXPECT_EQ(test::emb_model_codeword(127), 0xFE5B);
    // The templates' EMB, colour code 1: LCSS 1, 3, 3, 2, 0.
    EXPECT_EQ(test::emb_model_codeword(8 | 1), TEMPLATE_EMB_B);
    // Bursts C and D share LCSS 3, so this one value stands for both.
    EXPECT_EQ(test::emb_model_codeword(8 | 3), TEMPLATE_EMB_C);
    EXPECT_EQ(test::emb_model_codeword(8 | 2), TEMPLATE_EMB_E);
    EXPECT_EQ(test::emb_model_codeword(8 | 0), TEMPLATE_EMB_F);
}

TEST(ColourCode, EveryColourCodeInSlotTypesAndEmbsAndNothingElse) {
    init_Golay_23_12();
    const std::vector<VoiceFrame> plain = convert(DEFAULT_COLOUR_CODE);
    // Stops the test here on a wrong count, since plain[i] is indexed below. Fifteen frames means
    // one for each packet of the call.
    ASSERT_EQ(plain.size(), 15u);
    constexpr uint8_t kLcss[6] = {0, 1, 3, 3, 2, 0};  // A..F
    for (uint8_t cc = 0; cc <= 15; ++cc) {
        SCOPED_TRACE(static_cast<int>(cc));
        const std::vector<VoiceFrame> frames = convert(cc);
        ASSERT_EQ(frames.size(), plain.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            const VoiceFrame& f = frames[i];
            EXPECT_TRUE(std::equal(f.begin(), f.begin() + 26, plain[i].begin())) << "frame header unchanged";
            EXPECT_TRUE(std::equal(f.begin() + 59, f.end(), plain[i].begin() + 59));
            const auto burst = test::frame_payload_burst(f);
            const uint8_t type = frame_burst_type(f);
            const std::vector<unsigned> changed = differing_burst_bits(f, plain[i]);
            if (type == BURST_TYPE_HEADER || type == BURST_TYPE_TERMINATOR) {
                const test::LcBurstReading r = test::read_lc_burst(burst);
                EXPECT_TRUE(r.valid()) << "slot type, sync, BPTC and RS all check";
                EXPECT_EQ(r.colour_code, cc);
                EXPECT_EQ(r.data_type, type == BURST_TYPE_HEADER ? 1 : 2);
                EXPECT_EQ(r.source(), kSource);
                // The slot type is 20 bits in two halves, 98 to 107 and 156 to 165, on either side
                // of the 48 bits in the middle of the burst. A changed bit anywhere else fails.
                for (unsigned b : changed) EXPECT_TRUE(in(b, 98, 10) || in(b, 156, 10)) << "bit " << b;
            } else if (const int k = burst_index_of(type); k >= 2) {
                const test::EmbReading e = test::read_emb(burst);
                EXPECT_TRUE(e.parity_ok);
                EXPECT_EQ(e.colour_code, cc);
                EXPECT_EQ(e.pi, 0);
                EXPECT_EQ(e.lcss, kLcss[k - 1]) << "burst " << k;
                // The 16 EMB bits sit at 108 to 115 and 148 to 155. The 32 bits between them carry
                // embedded signalling and must not change with the colour code.
                for (unsigned b : changed) EXPECT_TRUE(in(b, 108, 8) || in(b, 148, 8)) << "bit " << b;
            } else {
                EXPECT_TRUE(changed.empty()) << "sync frame and burst A carry no colour code";
                EXPECT_EQ(f, plain[i]);
            }
            if (cc == DEFAULT_COLOUR_CODE) {
                EXPECT_EQ(f, plain[i]);
            }
        }
    }
}

TEST(ColourCode, TheVoiceHookTakesTheConfiguredOne) {
    init_Golay_23_12();
    test::UdpSocket daemon, audio, repeater, master;
    LinkState link;
    SharedAddress from;
    ReaderContext ctx = test::reader_context(daemon, audio, repeater, master, nullptr, link, from);
    const uint8_t five = 5;
    MotorolaToMasterSlots slots;
    // The slots hold a pointer, not a value, so five has to outlive every hook call below.
    slots.colour_code = &five;
    testing::internal::CaptureStdout();
    for (const Bytes& p : call()) motorola_voice_hook(slots, p, ctx);
    testing::internal::GetCapturedStdout();
    const auto got = master.drain();
    ASSERT_EQ(got.size(), 15u);
    int checked = 0;
    for (const auto& d : got) {
        VoiceFrame f{};
        std::copy_n(d.begin(), f.size(), f.begin());
        const auto burst = test::frame_payload_burst(f);
        if (frame_burst_type(f) == BURST_TYPE_HEADER) {
            EXPECT_EQ(test::read_lc_burst(burst).colour_code, 5);
            ++checked;
        } else if (burst_index_of(frame_burst_type(f)) >= 2) {
            EXPECT_EQ(test::read_emb(burst).colour_code, 5);
            ++checked;
        }
    }
    // One header and five bursts B..F in each of two superframes give 11; the terminator is not
    // counted. Without this total, the loop would pass even if it recognised no frame.
    EXPECT_EQ(checked, 1 + 2 * 5);
}

}  // namespace
}  // namespace corvane
