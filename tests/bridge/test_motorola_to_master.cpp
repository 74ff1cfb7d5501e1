// SPDX-License-Identifier: GPL-2.0-or-later
// Motorola voice packets to master voice frames: templates and patched fields,
// the burst cycle, FEC-coded vocoder frames, embedded link control, duplicates,
// short packets, and the hook inside the link reader's turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "bridge/motorola_to_master.hpp"
#include "bridge/position_report.hpp"
#include "core/byte_order.hpp"
#include "dmr/AMBEplus2_33.hpp"
#include "dmr/embedded_lc.hpp"
#include "master/voice_frame.hpp"
#include "motorola/control_packets.hpp"
#include "motorola/signing.hpp"
#include "motorola/voice_packet.hpp"
#include "support/hex.hpp"
#include "support/lc_model.hpp"
#include "support/reader_context.hpp"
#include "support/udp.hpp"

namespace corvane {
namespace {

// A hook binds only the state its function takes: the per-slot converter in
// place of the slots' state (the fault that once crashed a benchmark) and the
// position reports' state do not compile.
template <auto handle, class State>
concept Binds = requires(State& s) { PacketHook::bind<handle>(s); };
// The positive checks give the negative ones their meaning: a concept that failed for every type
// would satisfy all the negated asserts.
static_assert(Binds<motorola_voice_hook, MotorolaToMasterSlots>);
static_assert(!Binds<motorola_voice_hook, MotorolaToMaster>);
static_assert(!Binds<motorola_voice_hook, PositionReports>);
static_assert(Binds<position_data_hook, PositionReports>);
static_assert(!Binds<position_data_hook, MotorolaToMasterSlots>);


using Bytes = std::vector<uint8_t>;
using Vocoder = std::array<uint8_t, 19>;  // packet bytes 33..51

const uint8_t kKey[20] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
constexpr std::time_t kNow = 1700000000;

struct Call {
    uint8_t opcode = OP_GROUP_VOICE;
    uint32_t source = 2620123;       // 0x27FADB
    uint32_t destination = 2620999;  // 0x27FE47
    uint32_t peer = 0xFFFFFFFE;      // prints as -2
};

Bytes as_bytes(const auto& a) { return Bytes(a.begin(), a.end()); }

// Writes the fields that headers, bursts and terminators share, all big-endian: peer in bytes
// 1..4, source in 6..8, destination in 9..11, packet number in 20..21. The packet is taken by
// value, so the templates stay as they are.
Bytes with_common(Bytes p, const Call& c, uint16_t number) {
    p[0] = c.opcode;
    put_be<4>(p.data() + 1, c.peer);
    put_be<3>(p.data() + 6, c.source);
    put_be<3>(p.data() + 9, c.destination);
    put_be<2>(p.data() + 20, number);
    return p;
}

// Phase 0xDD makes a first header and 0x5D a repeated one. Tests pass other values to get a header
// that the converter turns into no frame of its own.
Bytes header(uint16_t number, uint8_t phase = 0xDD, const Call& c = {}) {
    Bytes p = with_common(as_bytes(Voice_zovu66), c, number);
    p[19] = phase;
    return p;
}

Bytes terminator(uint16_t number, const Call& c = {}) { return with_common(as_bytes(Voice_zovu64), c, number); }

Bytes burst(uint16_t number, const Vocoder& vocoder = {}, bool superframe = false, const Call& c = {}) {
    Bytes p = with_common(superframe ? as_bytes(Voice_zovu_A) : as_bytes(Voice_zovu_B), c, number);
    std::copy(vocoder.begin(), vocoder.end(), p.begin() + 33);
    // Bit 0x40 of byte 32 marks the start of a superframe. It is cleared here so that a plain
    // burst never restarts the burst cycle.
    if (!superframe) p[32] &= ~0x40;
    return p;
}

// Everything but the kind byte stays that of a header, so a difference in the result comes from
// byte 30 alone.
Bytes of_kind(uint16_t number, uint8_t kind_byte) {
    Bytes p = header(number);
    p[30] = kind_byte;
    return p;
}

// The expected frame: the template with packet number, IDs (little-endian)
// and the call type written byte by byte; a sync frame also gets the call's LC
// (FLCO 3 for a private call, 0 for a group call) in its even payload bytes.
VoiceFrame patched(const VoiceFrame& templ, uint16_t number, const Call& c, bool sync_lc) {
    // The same ID appears in two byte orders. Destination 2620999 (0x27FE47) is 47 FE 27 in bytes
    // 64..66, but 27 FE 47 in bytes 32, 34 and 36 of a sync frame. Packet number 0x08AD becomes AD
    // 08.
    VoiceFrame f = templ;
    f[4] = static_cast<uint8_t>(number);
    f[5] = static_cast<uint8_t>(number >> 8);
    for (int i = 0; i < 3; ++i) {
        f[64 + i] = static_cast<uint8_t>(c.destination >> (8 * i));
        f[68 + i] = static_cast<uint8_t>(c.source >> (8 * i));
    }
    if (sync_lc) {
        f[26] = c.opcode == OP_PRIVATE_VOICE ? 0x03 : 0x00;
        for (int i = 0; i < 3; ++i) {
            f[32 + 2 * i] = static_cast<uint8_t>(c.destination >> (16 - 8 * i));
            f[38 + 2 * i] = static_cast<uint8_t>(c.source >> (16 - 8 * i));
        }
    }
    // A group call keeps the template's value here, so only the private call needs a write.
    if (c.opcode == OP_PRIVATE_VOICE) f[62] = 0;
    return f;
}

uint8_t expected_flco(const Call& c) { return c.opcode == OP_PRIVATE_VOICE ? 3 : 0; }

// Burst bit b of a frame, read straight from the swapped payload.
uint8_t burst_bit(const VoiceFrame& f, unsigned b) {
    // The payload starts at byte 26 with the two bytes of each pair swapped, which the XOR with 1
    // undoes. Bit 116 is in burst byte 14, so it is read from frame byte 26 + 15 = 41, shifted
    // right by 3.
    const unsigned byte = b / 8;
    return (f[26 + (byte ^ 1u)] >> (7 - b % 8)) & 1u;
}

std::array<uint8_t, 72> fec_frame(const VoiceFrame& f, unsigned k) {
    std::array<uint8_t, 72> out{};
    for (unsigned i = 0; i < 72; ++i) {
        // The middle vocoder frame is split around the 48-bit middle field: its bits 0..35 are
        // burst bits 72..107 and its bits 36..71 are burst bits 156..191. The first and the last
        // frame are contiguous.
        const unsigned b = k == 0 ? i : k == 2 ? 192 + i : i < 36 ? 72 + i : 156 + i - 36;
        out[i] = burst_bit(f, b);
    }
    return out;
}

std::array<uint8_t, 32> embedded_bits(const VoiceFrame& f) {
    std::array<uint8_t, 32> out{};
    // The 32 embedded bits sit between the two halves of the EMB, which take bits 108..115 and
    // 148..155 of the burst.
    for (unsigned i = 0; i < 32; ++i) out[i] = burst_bit(f, 116 + i);
    return out;
}

// The 49 vocoder bits of slot k, bit n of the slot area being bit 7 - n % 8 of byte n / 8.
std::array<uint8_t, 49> vocoder_bits(const Vocoder& v, unsigned k) {
    std::array<uint8_t, 49> out{};
    for (unsigned i = 0; i < 49; ++i) {
        // Slots are 50 bits apart but only 49 are taken, so the last bit of each slot is left out.
        // Slot 1 starts at bit 50, which is byte 6 shifted right by 5.
        const unsigned n = 50 * k + i;
        out[i] = (v[n / 8] >> (7 - n % 8)) & 1u;
    }
    return out;
}

// asctime ends its 24 characters with a newline, which is cut off here. The text depends on the
// local time zone, so expected lines are computed and not written out as literals.
std::string stamp(std::time_t t) {
    std::tm local = *std::localtime(&t);
    return std::string(std::asctime(&local)).substr(0, 24);
}

struct Sent {
    VoiceStep step;
    VoiceFrame frame;
};

class MotorolaToMasterTest : public testing::Test {
protected:
    static void SetUpTestSuite() { init_Golay_23_12(); }

    MotorolaToMaster st;
    std::string out;

    // Output is appended to `out` over several calls, so a test that checks the lines of one
    // packet clears it first. The fixed time makes the stamps predictable.
    VoiceStep feed(const Bytes& p) {
        testing::internal::CaptureStdout();
        const VoiceStep s = motorola_to_master(st, p, kNow);
        out += testing::internal::GetCapturedStdout();
        return s;
    }
    // The frames sent for a sequence of packets.
    std::vector<VoiceFrame> frames(const std::vector<Bytes>& packets) {
        // Each frame is copied at once, since the next packet is converted into the same buffer.
        // Packets that are dropped or ignored leave no entry, so the size of the result also tells
        // whether all were sent.
        std::vector<VoiceFrame> sent;
        for (const Bytes& p : packets)
            if (feed(p) == VoiceStep::send) sent.push_back(st.sendhyt);
        return sent;
    }
};

// Compares the frame buffer, the place in the burst cycle and the duplicate test's memory, which
// together decide what the next packet gives.
bool same_state(const MotorolaToMaster& a, const MotorolaToMaster& b) {
    return a.sendhyt == b.sendhyt && a.burst_index == b.burst_index && a.last_packet_number == b.last_packet_number &&
           a.has_last_packet_number == b.has_last_packet_number;
}

// A first header becomes a sync frame, a repeated one a voice LC header burst and a terminator a
// terminator burst. Only the first and the last of these print a line, so a call is announced once
// however many headers it has.
TEST_F(MotorolaToMasterTest, HeaderAndTerminatorFramesAreTheirTemplatesPatched) {
    const Call group{};
    Call priv{};
    priv.opcode = OP_PRIVATE_VOICE;
    const std::string rx_plus = stamp(kNow) + " Zovu RX+ slot:2 destination_id:2620999 source_id:2620123 rptr_id:-2\n";
    const std::string rx_minus = stamp(kNow) + " Zovu RX- ID:2620123\n";
    struct Case {
        const char* name;
        Call call;
        Bytes packet;
        const VoiceFrame& templ;
        uint8_t data_type;  // 0: a sync frame, whose payload is compared byte by byte
        std::string line;
    };
    const Case cases[] = {
        {"first header", group, header(0x08AD, 0xDD, group), sync_hyt, 0, rx_plus},
        {"first header, private", priv, header(0x08AD, 0xDD, priv), sync_hyt, 0, rx_plus},
        {"repeated header", group, header(0x08AD, 0x5D, group), start_hyt, 1, ""},
        {"repeated header, private", priv, header(0x08AD, 0x5D, priv), start_hyt, 1, ""},
        {"terminator", group, terminator(0x08AD, group), ende_hyt, 2, rx_minus},
        {"terminator, private", priv, terminator(0x08AD, priv), ende_hyt, 2, rx_minus},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases use packet number 0x08AD; without a fresh converter the second one would be
        // dropped as a repeat.
        st = MotorolaToMaster{};
        out.clear();
        EXPECT_EQ(feed(c.packet), VoiceStep::send);
        // Only the sync frame has its LC as plain payload bytes. For the other two the LC is coded
        // into the burst, so the payload is decoded below and not compared with the template.
        const VoiceFrame want = patched(c.templ, 0x08AD, c.call, c.data_type == 0);
        if (c.data_type == 0) {
            EXPECT_EQ(test::to_hex(st.sendhyt), test::to_hex(want));
        } else {
            // Outside the payload the template's bytes; inside it the call's own
            // full-LC burst, intact (slot type, data sync, BPTC and RS all check).
            EXPECT_EQ(test::to_hex(std::span<const uint8_t>(st.sendhyt.data(), 26)),
                      test::to_hex(std::span<const uint8_t>(want.data(), 26)));
            EXPECT_EQ(test::to_hex(std::span<const uint8_t>(st.sendhyt.data() + 60, 12)),
                      test::to_hex(std::span<const uint8_t>(want.data() + 60, 12)));
            EXPECT_EQ(st.sendhyt[FRAME_PAYLOAD_PAD], 0);
            const auto r = test::read_lc_burst(test::frame_payload_burst(st.sendhyt));
            EXPECT_TRUE(r.valid()) << r.slot_type_ok << r.sync_ok << r.bptc_ok << r.rs_ok;
            EXPECT_EQ(r.colour_code, 1);
            EXPECT_EQ(r.data_type, c.data_type);
            EXPECT_EQ(r.flco(), expected_flco(c.call));
            EXPECT_EQ(r.lc[1] | r.lc[2], 0) << "FID and service options";
            EXPECT_EQ(r.destination(), c.call.destination);
            EXPECT_EQ(r.source(), c.call.source);
        }
        EXPECT_EQ(out, c.line);
        EXPECT_EQ(st.last_packet_number, 0x08AD);
    }
}

// The call has both kinds of header, seven bursts and a terminator. Seven bursts run through A to
// F and back to A, so each burst template is checked for a call type left over from the template.
TEST_F(MotorolaToMasterTest, CallTypeFollowsTheOpcodeInEveryFrame) {
    for (const uint8_t opcode : {OP_GROUP_VOICE, OP_PRIVATE_VOICE}) {
        st = MotorolaToMaster{};
        Call c{};
        c.opcode = opcode;
        std::vector<Bytes> call = {header(1, 0xDD, c), header(2, 0x5D, c)};
        for (uint16_t n = 3; n < 10; ++n) call.push_back(burst(n, {}, false, c));
        call.push_back(terminator(10, c));
        const auto sent = frames(call);
        ASSERT_EQ(sent.size(), call.size());
        for (const VoiceFrame& f : sent) EXPECT_EQ(f[62], opcode == OP_PRIVATE_VOICE ? 0 : 1) << int(f[19]);
    }
}

std::string burst_types(const std::vector<VoiceFrame>& sent) {
    // Index 0 maps to a dash, so a frame whose type is not one of the six bursts shows up in the
    // compared string.
    std::string s;
    for (const VoiceFrame& f : sent) s += "-ABCDEF"[burst_index_of(f[19])];
    return s;
}

// The types show where the cycle stands after each event. In the dropped superframe start, packets
// 2 and 3 give A and B, then the second packet 3 resets the cycle before it is dropped, so packet
// 4 is A and not C.
TEST_F(MotorolaToMasterTest, BurstsCycleAToFAndRestartAtHeadersAndSuperframeStarts) {
    struct Case {
        const char* name;
        std::vector<Bytes> packets;
        std::string types;  // of the burst frames sent, in order
    };
    const Case cases[] = {
        {"seven bursts after a header",
         {header(1), burst(2), burst(3), burst(4), burst(5), burst(6), burst(7), burst(8)},
         "ABCDEFA"},
        {"superframe start restarts the cycle",
         {header(1), burst(2), burst(3), burst(4, {}, true), burst(5), burst(6, {}, true)},
         "ABABA"},
        {"superframe start counts when the burst is then dropped",
         {header(1), burst(2), burst(3), burst(3, {}, true), burst(4)},
         "ABA"},
        {"a repeated header restarts at A",
         {header(1), burst(2), burst(3), header(4, 0x5D), burst(5)},
         "ABA"},
        {"a dropped header leaves the cycle alone",
         {header(1), burst(2), burst(3), header(3, 0x5D), burst(4)},
         "ABC"},
        {"a header with another phase byte restarts at A",
         {header(1), burst(2), burst(3), header(4, 0x5E), burst(5)},
         "ABA"},
        {"the terminator leaves the cycle alone",
         {header(1), burst(2), burst(3), terminator(4), burst(5)},
         "ABC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        st = MotorolaToMaster{};
        std::vector<VoiceFrame> bursts;
        // Headers and terminators also send frames, so the kind in the low six bits of byte 30
        // picks out the bursts.
        for (const Bytes& p : c.packets)
            if (feed(p) == VoiceStep::send && (p[30] & 0x3F) == MOT_KIND_BURST) bursts.push_back(st.sendhyt);
        EXPECT_EQ(burst_types(bursts), c.types);
    }
}

// Burst frames: header bytes and the untouched burst bits are the template's;
// B..E carry the four fragments of the call's embedded link control. A second
// call without a header of its own still gets its own LC.
TEST_F(MotorolaToMasterTest, BurstFramesCarryTheEmbeddedLinkControlInBToE) {
    Call group{};
    group.source = 0x123456;
    group.destination = 0xABCDEF;
    Call priv{};
    priv.opcode = OP_PRIVATE_VOICE;
    priv.source = 0x010203;
    priv.destination = 3100001;
    // Two calls: a call's IDs are its header's, whatever its bursts carry.
    std::vector<Bytes> call = {header(100, 0xDD, group)};
    for (uint16_t n = 101; n <= 106; ++n) call.push_back(burst(n, {}, n == 101, group));
    call.push_back(terminator(107, group));
    call.push_back(header(108, 0xDD, priv));
    for (uint16_t n = 109; n <= 114; ++n) call.push_back(burst(n, {}, n == 109, priv));
    const auto sent = frames(call);
    ASSERT_EQ(sent.size(), 15u);

    for (const auto& [c, first] : {std::pair{group, 1}, std::pair{priv, 9}}) {
        SCOPED_TRACE(int(c.opcode));
        EmbeddedLcCollector collector;
        const int lcss[] = {1, 3, 3, 2};
        uint8_t ctrl[3] = {0xFF, 0xFF, 0xFF}, dest[3] = {}, src[3] = {};
        int decoded = -1;
        for (int k = 0; k < 6; ++k) {
            SCOPED_TRACE(k);
            const VoiceFrame& f = sent[static_cast<std::size_t>(first + k)];
            const VoiceFrame& templ = *voice_burst_templates[k];
            const VoiceFrame expected_header = patched(templ, static_cast<uint16_t>(100 + first + k), c, false);
            for (unsigned i = 0; i < 72; ++i)
                if (i < 26 || i >= 60) {
                    EXPECT_EQ(f[i], expected_header[i]) << "byte " << i;
                }
            const bool carries_lc = k >= 1 && k <= 4;
            for (unsigned b = 108; b < 156; ++b)
                if (!carries_lc || b < 116 || b >= 148) {
                    EXPECT_EQ(burst_bit(f, b), burst_bit(templ, b)) << "bit " << b;
                }
            if (carries_lc) decoded = addData(collector, embedded_bits(f).data(), lcss[k - 1], ctrl, dest, src);
        }
        ASSERT_EQ(decoded, 1);
        EXPECT_EQ(get_be<3>(ctrl), uint32_t{expected_flco(c)} << 16) << "FLCO, FID 0, options 0";
        EXPECT_EQ(get_be<3>(dest), c.destination);
        EXPECT_EQ(get_be<3>(src), c.source);
    }
}

// The coded link control is kept together with the call it belongs to and coded anew when a part
// of that call changes. Here the call type alone changes, with destination and source staying the
// same.
TEST_F(MotorolaToMasterTest, CallLcIsCodedOncePerCall) {
    CallLc lc;
    const CallLc* first = &motorola_call_lc(lc, OP_GROUP_VOICE, 9, 2620123);
    // A copy, because the array itself is overwritten next; it serves as the reference for the
    // last check.
    const auto embedded = lc.embedded;
    // Poisoned: a fresh coding would overwrite it.
    lc.embedded.fill(7);
    EXPECT_EQ(&motorola_call_lc(lc, OP_GROUP_VOICE, 9, 2620123), first);
    EXPECT_EQ(lc.embedded[0], 7) << "the same call is not coded again";
    motorola_call_lc(lc, OP_PRIVATE_VOICE, 9, 2620123);
    // Destination 9 and source 2620123 (0x27FADB) are big-endian here, after FLCO 3 and two zero
    // bytes.
    EXPECT_EQ(lc.lc, (FullLc{0x03, 0, 0, 0, 0, 9, 0x27, 0xFA, 0xDB}));
    EXPECT_NE(lc.embedded, embedded);
    // Only one call is remembered, so going back to the first one codes it again and must give the
    // same bits as at the start.
    motorola_call_lc(lc, OP_GROUP_VOICE, 9, 2620123);
    EXPECT_EQ(lc.embedded, embedded);
}

// Twelve bursts of random bytes, two superframes, are converted and read back with the receiving
// side's decoder, so each place in the cycle is met twice. The generator has a fixed seed, and a
// failure therefore repeats with the same bits.
TEST_F(MotorolaToMasterTest, VocoderFramesDecodeBackToTheSlotBits) {
    std::mt19937 rng(4711);
    std::vector<Bytes> call = {header(1)};
    std::vector<Vocoder> vocoders;
    for (uint16_t n = 2; n <= 13; ++n) {
        Vocoder v;
        for (uint8_t& b : v) b = static_cast<uint8_t>(rng());  // bad-frame and spare bits too
        vocoders.push_back(v);
        call.push_back(burst(n, v, n == 2));
    }
    const auto sent = frames(call);
    ASSERT_EQ(sent.size(), call.size());
    for (std::size_t i = 0; i < vocoders.size(); ++i) {
        for (unsigned k = 0; k < 3; ++k) {
            SCOPED_TRACE(testing::Message() << "burst " << i << " slot " << k);
            // Index 0 is the header's frame, so burst i is at 1 + i.
            auto fec = fec_frame(sent[1 + i], k);
            std::array<uint8_t, 49> back{};
            // Both counts start at a nonzero value, so a zero afterwards must come from the
            // decoder.
            uint8_t err_a = 9, err_b = 9;
            decodiere_AMBEplus2_33(fec.data(), &err_a, &err_b, AMBE_ORDER_PLAIN, back.data());
            EXPECT_EQ(err_a, 0);
            EXPECT_EQ(err_b, 0);
            // Only the 49 vocoder bits are compared. The 50th bit of each slot and the two bits
            // left over at the end of the 19 bytes have no place in the FEC frame.
            EXPECT_EQ(back, vocoder_bits(vocoders[i], k));
        }
    }
}

// The coded frame is not zero although its input is, because the B codeword is whitened. Six
// bursts cover A to F, so the same pattern must replace the vocoder bits of each burst template.
TEST_F(MotorolaToMasterTest, AllZeroSlotsGiveTheFecFrameOfAZeroFrame) {
    std::vector<Bytes> call = {header(1)};
    for (uint16_t n = 2; n <= 7; ++n) call.push_back(burst(n));
    const auto sent = frames(call);
    ASSERT_EQ(sent.size(), 7u);
    for (std::size_t i = 1; i < sent.size(); ++i)
        for (unsigned k = 0; k < 3; ++k)
            EXPECT_EQ(test::bits_to_hex(fec_frame(sent[i], k)), "220002040220404400") << i << " " << k;
}

TEST_F(MotorolaToMasterTest, RepeatedPacketNumbersAreDropped) {
    // Right after the start there is no last packet number: a first packet
    // numbered 0 (a repeater that numbers each call from 0) is taken; only
    // its repeat is dropped.
    struct Case {
        const char* name;
        Bytes packet;
        VoiceFrame left;  // what sendhyt holds after the repeat is dropped
    };
    // A repeated header or terminator is dropped midway: the template, the packet number and the
    // destination are already in the buffer, while the source and the link control are not. The
    // buffer then holds this partial frame, though it is not sent.
    VoiceFrame partial_sync = patched(sync_hyt, 0, Call{}, false);
    std::fill(partial_sync.begin() + 68, partial_sync.begin() + 71, 0);  // source not written yet
    VoiceFrame partial_end = patched(ende_hyt, 0, Call{}, false);
    std::fill(partial_end.begin() + 68, partial_end.begin() + 71, 0);
    const Case cases[] = {
        {"first header numbered 0", header(0), partial_sync},
        {"first terminator numbered 0", terminator(0), partial_end},
        {"first burst numbered 0", burst(0), VoiceFrame{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        st = MotorolaToMaster{};
        out.clear();
        EXPECT_EQ(feed(c.packet), VoiceStep::send);
        // Zero is also the value before any packet, so the number alone cannot tell a first packet
        // 0 from its repeat; has_last_packet_number makes the difference.
        EXPECT_EQ(st.last_packet_number, 0);
        const VoiceFrame taken = st.sendhyt;
        out.clear();
        EXPECT_EQ(feed(c.packet), VoiceStep::dropped);
        // Bursts, kind byte 0x8A, are tested for a repeat before the buffer is written, so the
        // frame already sent must still be there and the case's `left` is not used.
        EXPECT_EQ(test::to_hex(st.sendhyt), test::to_hex(c.packet[30] == 0x8A ? taken : c.left));
        EXPECT_EQ(out, "") << "a drop prints nothing";
    }

    // The first call after the start, numbered from 0, arrives whole: sync frame first.
    st = MotorolaToMaster{};
    const auto whole = frames({header(0), burst(1, {}, true), burst(2), terminator(3)});
    ASSERT_EQ(whole.size(), 4u);
    EXPECT_EQ(whole[0][8], FRAME_TYPE_SYNC);

    // A burst repeating the last number leaves the frame of the last one in place.
    st = MotorolaToMaster{};
    // The header takes number 7 and the burst 8, so 8 is the number that both the repeated burst
    // and the header of the next call collide with.
    ASSERT_EQ(frames({header(7), burst(8)}).size(), 2u);
    const MotorolaToMaster before = st;
    EXPECT_EQ(feed(burst(8)), VoiceStep::dropped);
    EXPECT_TRUE(same_state(st, before));
    // The last number carries over into the next call.
    EXPECT_EQ(feed(header(8)), VoiceStep::dropped);
    EXPECT_EQ(feed(header(9)), VoiceStep::send);
}

// A packet of a kind that is not converted, or a header with an unlisted phase, still sends what
// the buffer holds. Right after the start that is all zeros, later the last frame again.
TEST_F(MotorolaToMasterTest, OtherKindsAndPhasesResendTheBufferUnchanged) {
    EXPECT_EQ(feed(of_kind(5, 0x03)), VoiceStep::send);
    EXPECT_EQ(st.sendhyt, VoiceFrame{}) << "72 zero bytes right after the start";

    ASSERT_EQ(frames({header(1), burst(2), burst(3)}).size(), 3u);
    const VoiceFrame last = st.sendhyt;
    // All five packets carry number 3, the last one taken, and would be dropped if they were
    // tested for repeats. 0xC3 has the same low six bits as 0x03.
    for (const Bytes& p : {of_kind(3, 0x03), of_kind(3, 0xC3), of_kind(3, 0x06), header(3, 0x5E), header(3, 0x00)}) {
        EXPECT_EQ(feed(p), VoiceStep::send);
        EXPECT_EQ(st.sendhyt, last);
        EXPECT_EQ(st.last_packet_number, 3) << "no duplicate test, no number stored";
    }
    EXPECT_EQ(st.burst_index, 1) << "headers with another phase byte restart the cycle";
}

// Bit 0x20 of byte 17 tells timeslot 2 from timeslot 1, and this converter takes timeslot 2. The
// cases set other high bits of that byte to show that they do not count.
TEST_F(MotorolaToMasterTest, TimeslotOneAndShortPacketsAreIgnored) {
    ASSERT_EQ(frames({header(1), burst(2)}).size(), 2u);
    auto trimmed = [](Bytes p, std::size_t n) {
        p.resize(n);
        return p;
    };
    auto slot = [](Bytes p, uint8_t s) {
        p[17] = s;
        return p;
    };
    struct Case {
        const char* name;
        Bytes packet;
        VoiceStep step;
    };
    // A header needs byte 30, hence 31 bytes, and a burst its vocoder bytes up to 51, hence 52.
    // The cut bursts are superframe starts and still hold byte 32, so acting on them too early
    // would show in burst_index. The repeated number on timeslot 1 is ignored, not dropped: the
    // slot is tested first.
    const Case cases[] = {
        {"timeslot 1 header", slot(header(10), 0x00), VoiceStep::ignored},
        {"timeslot 1 terminator", slot(terminator(10), 0x40), VoiceStep::ignored},
        {"timeslot 1 burst", slot(burst(10, {}, true), 0x80), VoiceStep::ignored},
        {"no slot byte", trimmed(header(10), 17), VoiceStep::ignored},
        {"header without its kind byte", trimmed(header(10), 30), VoiceStep::ignored},
        {"terminator without its kind byte", trimmed(terminator(10), 30), VoiceStep::ignored},
        {"burst without its last vocoder byte", trimmed(burst(10, {}, true), 51), VoiceStep::ignored},
        {"burst without its vocoder slots", trimmed(burst(10, {}, true), 32), VoiceStep::ignored},
        {"repeated number, but timeslot 1", slot(burst(2), 0x00), VoiceStep::ignored},
        // Exactly the bytes read are enough.
        {"header of 31 bytes", trimmed(header(10), 31), VoiceStep::send},
        {"burst of 52 bytes", trimmed(burst(11), 52), VoiceStep::send},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, because the two packets that are sent at the end do move the
        // state on.
        const MotorolaToMaster before = st;
        out.clear();
        EXPECT_EQ(feed(c.packet), c.step);
        if (c.step == VoiceStep::ignored) {
            EXPECT_TRUE(same_state(st, before));
            EXPECT_EQ(out, "");
        }
    }
}

// ---- the hook inside the link reader's turn --------------------------------

class VoiceHookInReader : public testing::Test {
protected:
    static void SetUpTestSuite() { init_Golay_23_12(); }

    test::UdpSocket daemon;  // Corvane_sock
    test::UdpSocket audio;   // the daemon's 62006 socket
    test::UdpSocket repeater;
    test::UdpSocket master;
    LinkState link;  // master_online stays 0
    SharedAddress from;
    ReaderState reader;
    ReaderContext ctx;
    MotorolaToMasterSlots converters;  // timeslot 2 alone, as without a Timeslots key
    // A shortcut to the timeslot 2 converter. It refers into `converters`, which therefore has to
    // be declared before it.
    MotorolaToMaster& converter = converters.per_slot[1];
    int64_t now_us = 0;  // the reader's monotonic clock

    void SetUp() override {
        ctx = test::reader_context(daemon, audio, repeater, master, kKey, link, from);
        // Sets the first keep-alive due time from the test clock, so a test can make that step due
        // by moving now_us.
        arm_keep_alive(reader, now_us);
        ctx.hooks.voice = PacketHook::bind<motorola_voice_hook>(converters);
        reader.heard_repeater = true;  // no re-registration in these tests
    }

    // One turn with `packet` (its last 10 bytes replaced by the trailer) received from the repeater.
    std::string turn(Bytes packet) {
        // The signature covers all but the trailer, so the packet must be longer than the trailer.
        // Signing overwrites the last 10 bytes, and a cut packet loses that much of its content as
        // well.
        sign_packet(packet.data(), static_cast<unsigned>(packet.size() - TRAILER_LEN), kKey);
        // The buffer is not cleared first: bytes of an earlier, longer packet remain behind this
        // one, as after a real receive.
        std::copy(packet.begin(), packet.end(), reader.sendBuffer.begin());
        testing::internal::CaptureStdout();
        link_reader_handle(reader, ctx, repeater.addr(), static_cast<int>(packet.size()), now_us);
        return testing::internal::GetCapturedStdout();
    }
};

// The third packet repeats number 2 but has kind 3, which is not tested for repeats, so the master
// gets three frames. Byte 19 is 0x77 for burst A, as the second packet starts a superframe.
TEST_F(VoiceHookInReader, FramesGoToTheMasterWhileLoggedOut) {
    const std::string line = turn(header(1));
    EXPECT_NE(line.find(" Zovu RX+ slot:2 destination_id:2620999 source_id:2620123 rptr_id:-2\n"), std::string::npos);
    turn(burst(2, {}, true));
    turn(of_kind(2, 0x03));
    const auto got = master.drain();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], as_bytes(patched(sync_hyt, 1, Call{}, true)));  // the call's LC in bytes 26..42
    EXPECT_EQ(got[1].size(), 72u);
    EXPECT_EQ(got[1][19], 0x77);
    EXPECT_EQ(got[2], got[1]) << "kind 3 resends the last frame";
    EXPECT_EQ(link.master_online, 0);
}

TEST_F(VoiceHookInReader, DroppedPacketEndsTheTurnIgnoredOneDoesNot) {
    turn(header(1));
    master.drain();
    // Moving the clock to the due time makes the keep-alive the next step of a turn. Whether it
    // ran then shows whether the hook let the turn go on.
    now_us = reader.keepalive_due_us;  // the keep-alive step is due
    turn(header(1, 0x5D));  // a repeated number
    EXPECT_EQ(reader.keepalive_due_us, now_us) << "the keep-alive step did not run";
    EXPECT_TRUE(repeater.drain().empty());
    EXPECT_TRUE(master.drain().empty());
    // A turn without a packet at the same time does send the keep-alive, so it was due before and
    // was held back only by the dropped packet.
    link_reader_handle(reader, ctx, repeater.addr(), -1, now_us);
    EXPECT_EQ(repeater.drain(), std::vector<Bytes>{as_bytes(start_hb)});

    // A 26-byte voice packet is too short to convert: ignored, and the turn goes on.
    Bytes short_packet = header(2);
    // 26 bytes end before the kind byte at 30, so there is nothing to convert. The packet sent to
    // the repeater below shows that the rest of the turn ran.
    short_packet.resize(26);
    turn(short_packet);
    EXPECT_EQ(repeater.drain(), std::vector<Bytes>{as_bytes(start2)});
    EXPECT_TRUE(master.drain().empty());
}

TEST_F(VoiceHookInReader, ShortDatagramNeverReadsAnOlderOneLeftInTheBuffer) {
    turn(header(1));
    // Zero bytes fill the packet up to its full length, as the template may be shorter; turn()
    // then puts the trailer at the end.
    Bytes e(VOICE_BURST_E_LEN, 0);
    std::copy(Voice_zovu_E.begin(), Voice_zovu_E.end(), e.begin());
    turn(with_common(e, Call{}, 2));  // 76 bytes fill sendBuffer up to byte 75
    master.drain();
    // Taken after burst E, so the comparison shows that the cut burst neither used up a place in
    // the cycle nor stored its number 3.
    const MotorolaToMaster before = converter;
    // A 50-byte burst (kind byte in its signed body): vocoder bytes 50 and 51
    // would come from what is left of the last datagram.
    Bytes cut = burst(3);
    // The trailer now takes bytes 40..49, and the kind byte at 30 stays readable. Only the
    // received length, 50 against the 52 needed, tells that the burst is incomplete.
    cut.resize(50);
    EXPECT_EQ(turn(cut), "");
    EXPECT_EQ(reader.received, 50);
    EXPECT_TRUE(master.drain().empty());
    EXPECT_TRUE(same_state(converter, before));
}

// Counts matches that do not overlap, going on behind each one. `what` must not be empty, or the
// search would stay at the same place forever.
std::size_t count_in(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// Two calls at once, one per timeslot, their packets alternating: each reaches
// the master whole and in order, naming its slot, with its own IDs, packet
// numbers, burst cycle and embedded LC (read back with the decoder).
// The voice hook sending from `audio` to `master`.
struct TwoTimeslots : testing::Test {
    test::UdpSocket audio;
    test::UdpSocket master;
    ReaderContext ctx;
    // The hook is called directly in these tests, without a reader turn, so the context gets just
    // the socket to send from and the master's address.
    TwoTimeslots() {
        ctx.audio_sock = audio.fd();
        ctx.master_audio = master.addr();
    }
};

TEST_F(TwoTimeslots, InterleavedCallsStayApart) {
    // The converters hold a pointer to this variable, so it has to live as long as they are used.
    uint8_t timeslots = TIMESLOTS_BOTH;
    MotorolaToMasterSlots converters;
    converters.timeslots = &timeslots;

    struct SlotCall {
        Call call;
        uint16_t first;    // packet number of its header
        uint8_t slot_byte;  // of its packets
    };
    // Packet numbers, destinations and sources differ between the calls, so a value that strays
    // into the other slot's frames is noticed. The peer is the same for both, as one repeater
    // carries both slots.
    SlotCall calls[2] = {{{OP_GROUP_VOICE, 2620111, 91, 7}, 500, 0x00}, {{OP_GROUP_VOICE, 2620222, 92, 7}, 900, 0x20}};
    // Timeslot 1 starts two bursts after timeslot 2, so its header falls in
    // the middle of the other call's superframe.
    std::vector<std::pair<int, Bytes>> order;  // slot index, packet
    std::vector<Bytes> per_call[2];
    for (int i = 0; i < 2; ++i) {
        const SlotCall& c = calls[i];
        per_call[i].push_back(header(c.first, 0xDD, c.call));
        // Bursts 1 and 7 start a superframe. With the header and the terminator each call has 14
        // packets.
        for (uint16_t n = 1; n <= 12; ++n) per_call[i].push_back(burst(static_cast<uint16_t>(c.first + n), {}, n % 6 == 1, c.call));
        per_call[i].push_back(terminator(static_cast<uint16_t>(c.first + 13), c.call));
        // Replaces the timeslot bit alone and keeps the other bits of the template's byte 17.
        for (Bytes& p : per_call[i]) p[17] = static_cast<uint8_t>((p[17] & ~0x20) | c.slot_byte);
    }
    // Timeslot 2 fills rounds 0..13 and timeslot 1 rounds 2..15, which makes 16 rounds and 28
    // packets. From round 2 to round 13 the two alternate.
    for (std::size_t k = 0; k < 16; ++k) {
        if (k < per_call[1].size()) order.emplace_back(1, per_call[1][k]);
        if (k >= 2 && k - 2 < per_call[0].size()) order.emplace_back(0, per_call[0][k - 2]);
    }
    testing::internal::CaptureStdout();
    // The hook returns true when the turn should end, as for a dropped packet. False for all 28
    // means that neither call's numbers count as repeats of the other's.
    for (const auto& [slot, p] : order) EXPECT_FALSE(motorola_voice_hook(converters, p, ctx));
    const std::string out = testing::internal::GetCapturedStdout();
    const auto got = master.drain(40);
    ASSERT_EQ(got.size(), 28u);

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i + 1);
        // The slot is named twice in bytes 16 and 17. The first of them sorts the frames and the
        // second is checked for each one.
        const uint8_t slot_bytes = i == 0 ? 0x11 : 0x22;
        std::vector<Bytes> frames;
        for (const Bytes& f : got)
            if (f[16] == slot_bytes) frames.push_back(f);
        ASSERT_EQ(frames.size(), 14u);
        std::string kinds;
        EmbeddedLcCollector collector;
        int decoded = 0;
        const int lcss[] = {1, 3, 3, 2};
        for (std::size_t k = 0; k < frames.size(); ++k) {
            const Bytes& f = frames[k];
            EXPECT_EQ(f[17], slot_bytes) << k;
            // The number must rise by one per frame within the slot, so this also proves that none
            // is missing or out of order.
            EXPECT_EQ(get_le<2>(f.data() + 4), calls[i].first + k) << k;
            EXPECT_EQ(get_le<3>(f.data() + 64), calls[i].call.destination) << k;
            EXPECT_EQ(get_le<3>(f.data() + 68), calls[i].call.source) << k;
            // Byte 8 tells the sync frame (2) and the terminator (3) from bursts. For a burst,
            // byte 19 holds the type in both nibbles: 0x77 / 0x11 - 7 = 0 gives A, and 0xCC gives
            // 5, so F.
            const char kind = f[8] == 2 ? 'S' : f[8] == 3 ? 'T' : static_cast<char>('A' + (f[19] / 0x11 - 7));
            kinds += kind;
            if (kind >= 'B' && kind <= 'E') {
                VoiceFrame v{};
                std::copy(f.begin(), f.end(), v.begin());
                uint8_t ctrl[3] = {}, dest[3] = {}, src[3] = {};
                // The collector lives across the loop and gathers the fragments of this slot
                // alone. It returns 1 with the fourth fragment, so the IDs are read only when
                // complete.
                if (addData(collector, embedded_bits(v).data(), lcss[kind - 'B'], ctrl, dest, src) == 1) {
                    ++decoded;
                    EXPECT_EQ(get_be<3>(dest), calls[i].call.destination);
                    EXPECT_EQ(get_be<3>(src), calls[i].call.source);
                }
            }
        }
        EXPECT_EQ(kinds, "SABCDEFABCDEFT");
        EXPECT_EQ(decoded, 2) << "one embedded LC per superframe, the call's own";
    }
    EXPECT_EQ(count_in(out, " Zovu RX+ slot:1 destination_id:91 source_id:2620111 rptr_id:7\n"), 1u) << out;
    EXPECT_EQ(count_in(out, " Zovu RX+ slot:2 destination_id:92 source_id:2620222 rptr_id:7\n"), 1u) << out;
    // Timeslot 1 is named in the end line, while timeslot 2 keeps the line without a suffix. The
    // newline in the searched text keeps the two forms apart.
    EXPECT_EQ(count_in(out, " Zovu RX- ID:2620111 TS1\n"), 1u) << out;
    EXPECT_EQ(count_in(out, " Zovu RX- ID:2620222\n"), 1u) << out;
}

// One header per timeslot goes through fresh converters. The slot bytes of the frames that arrive,
// and their order, show which of the two was bridged.
TEST_F(TwoTimeslots, OnlyTheSlotsConfiguredAreBridged) {
    struct Case {
        uint8_t timeslots;
        bool one, two;
    };
    for (const Case c : {Case{TIMESLOT_1, true, false}, Case{TIMESLOT_2, false, true}, Case{TIMESLOTS_BOTH, true, true}}) {
        SCOPED_TRACE(int{c.timeslots});
        uint8_t timeslots = c.timeslots;
        MotorolaToMasterSlots converters;
        converters.timeslots = &timeslots;
        Bytes one = header(10);
        // The template's byte 17 belongs to timeslot 2, so clearing it moves this header to
        // timeslot 1; the other header is used as it is.
        one[17] = 0x00;
        testing::internal::CaptureStdout();
        motorola_voice_hook(converters, one, ctx);
        motorola_voice_hook(converters, header(20), ctx);
        testing::internal::GetCapturedStdout();
        const auto got = master.drain();
        std::vector<uint8_t> slots;
        for (const Bytes& f : got) slots.push_back(f[16]);
        std::vector<uint8_t> want;
        if (c.one) want.push_back(0x11);
        if (c.two) want.push_back(0x22);
        EXPECT_EQ(slots, want);
        // The numbers 10 and 20 are stored only by a converter that took its header. A zero shows
        // that the packet was turned away before it reached that slot's state.
        EXPECT_EQ(converters.per_slot[0].last_packet_number, c.one ? 10 : 0) << "a slot not bridged changes nothing";
        EXPECT_EQ(converters.per_slot[1].last_packet_number, c.two ? 20 : 0);
    }
}

}  // namespace
}  // namespace corvane
