// SPDX-License-Identifier: GPL-2.0-or-later
// Motorola voice packets: templates, big-endian fields and vocoder slots.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

#include "motorola/signing.hpp"
#include "motorola/voice_packet.hpp"

namespace corvane {
namespace {

// Holds the packet templates and field functions to expected values written out by hand. A test
// copies a template, applies one or more setters to the copy and compares the result; expect_bytes
// also fails on a byte that no run lists, so a setter that strays outside its field is caught.
// packet_bit does the same for vocoder slots, whose edges do not fall on byte boundaries. Burst E
// is signed after its fields are filled in, because the trailer covers the body as it stands at
// that moment.
struct ByteRun {
    std::size_t at;
    std::vector<uint8_t> bytes;
};

// Every byte of p is listed in runs or is zero.
template <std::size_t N>
void expect_bytes(const std::array<uint8_t, N>& p, std::initializer_list<ByteRun> runs) {
    // Starts as zeros, so a byte no run mentions is held to zero. A later run overwrites an
    // earlier one, and a run must end within N because the index is not checked.
    std::array<int, N> want{};
    for (const auto& r : runs)
        for (std::size_t i = 0; i < r.bytes.size(); ++i) want[r.at + i] = r.bytes[i];
    for (std::size_t i = 0; i < N; ++i) EXPECT_EQ(p[i], want[i]) << "byte " << i;
}

// Counts from the top bit of byte 0: bit 264 is byte 33 with shift 7, bit 313 is byte 39 with
// shift 6.
bool packet_bit(std::span<const uint8_t> p, std::size_t n) { return (p[n / 8] >> (7 - n % 8)) & 1; }

TEST(VoicePacketTemplates, LengthsAndEveryByte) {
    EXPECT_EQ(Voice_zovu66.size(), 66u);
    EXPECT_EQ(Voice_zovu64.size(), 64u);
    // The burst sizes include ten bytes for the trailer: E's 76 are a body of 66 plus 10, B's 67 a
    // body of 57 plus 10.
    EXPECT_EQ(Voice_zovu_A.size(), 62u);
    EXPECT_EQ(Voice_zovu_B.size(), 67u);
    EXPECT_EQ(Voice_zovu_C.size(), 67u);
    EXPECT_EQ(Voice_zovu_D.size(), 67u);
    EXPECT_EQ(Voice_zovu_E.size(), 76u);
    EXPECT_EQ(Voice_zovu_F.size(), 67u);

    {
        SCOPED_TRACE("Voice_zovu66");
        expect_bytes(Voice_zovu66, {{0, {0x80}}, {12, {0x02}}, {17, {0x20, 0x80}},
                                    {26, {0, 0, 0, 0, 0x01, 0x80}},
                                    {32, {0x00, 0x0B, 0x84, 0x0A, 0x00, 0x60, 0, 0, 0}},
                                    {47, {0x02, 0xF8, 0xC5, 0x00, 0x11, 0x01, 0x36, 0x04, 0xCD}}});
    }
    {
        SCOPED_TRACE("Voice_zovu64");
        expect_bytes(Voice_zovu64, {{0, {0x80}}, {12, {0x02}}, {17, {0x60, 0x80, 0x5E}},
                                    {26, {0, 0, 0, 0, 0x02, 0xC0}},
                                    {32, {0x00, 0x0A, 0x84, 0x0A, 0x00, 0x60, 0, 0, 0}},
                                    {47, {0x0D, 0x7F, 0xCA, 0x00, 0x12, 0x05, 0x0C}}});
    }
    const ByteRun common[] = {{0, {0x80}}, {12, {0x02}}, {17, {0x20, 0x80, 0x5D}}};
    {
        SCOPED_TRACE("Voice_zovu_A");
        expect_bytes(Voice_zovu_A, {common[0], common[1], common[2], {30, {0x8A, 0x14, 0x40}}});
    }
    // Pointers spare copies of the templates. These four may differ in byte 56 alone, so one set
    // of runs serves them.
    const std::pair<const std::array<uint8_t, 67>*, uint8_t> bcdf[] = {
        {&Voice_zovu_B, 0x12}, {&Voice_zovu_C, 0x16}, {&Voice_zovu_D, 0x16}, {&Voice_zovu_F, 0x10}};
    for (const auto& [t, emb] : bcdf) {
        SCOPED_TRACE(emb);
        expect_bytes(*t, {common[0], common[1], common[2], {30, {0x8A, 0x19, 0x06}}, {56, {emb}}});
    }
    {
        SCOPED_TRACE("Voice_zovu_E");
        expect_bytes(Voice_zovu_E, {common[0], common[1], common[2], {30, {0x8A, 0x22, 0x16}}, {65, {0x14}}});
    }
}

TEST(VoicePacketFields, BigEndianReads) {
    std::array<uint8_t, 224> rx{};  // a receive buffer longer than any voice packet
    // Peer id in bytes 1 to 4, source in 6 to 8, destination in 9 to 11, packet number in 20 and
    // 21, timestamp in 22 to 25, where 0x3B9ACA00 is 1000000000. Byte 19 holds 0xDD instead of the
    // templates' 0x5D, and the packet must still read as a burst.
    const uint8_t head[32] = {0x81, 0x11, 0x22, 0x33, 0x44, 0x07, 0x01, 0x02, 0x03, 0x00, 0x00, 0x09,
                              0x02, 0xA1, 0xA2, 0xA3, 0xA4, 0x60, 0x80, 0xDD, 0x08, 0xAD, 0x3B, 0x9A,
                              0xCA, 0x00, 0x00, 0x00, 0x00, 0x00, 0x8A, 0x14};
    std::copy(std::begin(head), std::end(head), rx.begin());
    rx[32] = 0x40;
    EXPECT_EQ(mot_peer_id(rx), 0x11223344u);
    EXPECT_EQ(mot_source_id(rx), 0x010203u);
    EXPECT_EQ(mot_destination_id(rx), 9u);
    EXPECT_EQ(mot_packet_number(rx), 0x08AD);
    EXPECT_EQ(mot_timestamp(rx), 1000000000u);
    EXPECT_EQ(mot_packet_kind(rx), MOT_KIND_BURST);
    EXPECT_TRUE(mot_is_timeslot2(rx));
    EXPECT_TRUE(mot_superframe_start(rx));
    rx[MOT_SLOT] = 0xDF;  // everything but bit 0x20
    EXPECT_FALSE(mot_is_timeslot2(rx));
    // Burst E's template has 0x16 at byte 32 and burst A's has 0x40; the first must not pass for a
    // superframe start.
    rx[MOT_BURST_FLAGS] = 0x16;
    EXPECT_FALSE(mot_superframe_start(rx));
    rx[MOT_PACKET_KIND] = 0xC1;
    EXPECT_EQ(mot_packet_kind(rx), MOT_KIND_HEADER);
}

TEST(VoicePacketFields, HeaderWritersAndIdBlock) {
    auto p = Voice_zovu66;
    set_mot_peer_id(p, 0x11223344);
    set_mot_source_id(p, 0x010203);
    set_mot_destination_id(p, 0x0A0B0C);
    const std::array<uint8_t, 4> ctrl = {0xA1, 0xA2, 0xA3, 0xA4};
    set_mot_call_control(p, ctrl);
    set_mot_packet_number(p, 0x08AD);
    set_mot_timestamp(p, 1000000480);
    set_mot_id_block(p, make_voice_lc(FLCO_UNIT_TO_UNIT_VOICE, 0x0A0B0C, 0x010203), RS129_MASK_VOICE_LC_HEADER);
    // The nine LC bytes are spelled out, but the parity comes from the packet, so the check judges
    // what the setter really wrote.
    const std::array<uint8_t, 12> block = {0x03, 0x00, 0x00, 0x0A, 0x0B, 0x0C, 0x01, 0x02, 0x03,
                                           p[47], p[48], p[49]};
    // Syndromes at the generator's roots, not the encoder's division, judge the parity.
    EXPECT_EQ(rs129_check(block, RS129_MASK_VOICE_LC_HEADER), 1);
    // The same parity has to fail under the other mask, or a header could be taken for a
    // terminator.
    EXPECT_EQ(rs129_check(block, RS129_MASK_TERMINATOR_LC), 0);
    // Bytes 47 to 49 are compared with themselves, being judged already by rs129_check. The
    // timestamp 1000000480 is 0x3B9ACBE0, and the template's bytes from 50 on must survive the id
    // block.
    expect_bytes(p, {{0, {0x80, 0x11, 0x22, 0x33, 0x44, 0x00, 0x01, 0x02, 0x03, 0x0A, 0x0B, 0x0C, 0x02, 0xA1, 0xA2,
                          0xA3, 0xA4, 0x20, 0x80, 0x00, 0x08, 0xAD, 0x3B, 0x9A, 0xCB, 0xE0, 0, 0, 0, 0, 0x01, 0x80}},
                     {32, {0x00, 0x0B, 0x84, 0x0A, 0x00, 0x60, 0x03, 0, 0, 0x0A, 0x0B, 0x0C, 0x01, 0x02, 0x03}},
                     {47, {p[47], p[48], p[49], 0x00, 0x11, 0x01, 0x36, 0x04, 0xCD}}});
}

TEST(VoicePacketFields, IdBlockParityOfTheCheckValueLc) {
    // Group call to 9 from 1: the published coded bytes of both data types.
    struct Case {
        uint8_t mask;
        std::array<uint8_t, 3> parity;
    };
    // The LC is the same in both cases, so the parities differ by the masks alone: 0xD0 ^ 0xDF,
    // 0x41 ^ 0x4E and 0x52 ^ 0x5D are each 0x0F.
    const Case cases[] = {{RS129_MASK_VOICE_LC_HEADER, {0xD0, 0x41, 0x52}}, {RS129_MASK_TERMINATOR_LC, {0xDF, 0x4E, 0x5D}}};
    for (const auto& c : cases) {
        auto t = Voice_zovu64;
        set_mot_id_block(t, make_voice_lc(FLCO_GROUP_VOICE, 9, 1), c.mask);
        // The block fills bytes 38 to 49. It replaces the template's 0x0D 0x7F 0xCA at 47 and
        // stops before the 0x00 at 50.
        EXPECT_EQ(std::vector<uint8_t>(t.begin() + 38, t.begin() + 54),
                  (std::vector<uint8_t>{0, 0, 0, 0, 0, 0x09, 0, 0, 0x01, c.parity[0], c.parity[1], c.parity[2], 0x00,
                                        0x12, 0x05, 0x0C}));
    }
}

TEST(VoicePacketBursts, BurstELayoutAndTrailerOverAllBodyBytes) {
    auto e = Voice_zovu_E;
    set_mot_e_id_trailer(e, 0x0A0B0C, 0x010203);
    const std::array<uint8_t, 16> emb = {0, 0, 0, 1, 0, 1, 1};  // CC 1, PI 0, LCSS 3 (parity ignored)
    set_mot_emb(e, mot_emb_offset(true), emb);
    EXPECT_EQ(std::vector<uint8_t>(e.begin() + 56, e.begin() + 66),
              (std::vector<uint8_t>{0, 0, 0, 0x0A, 0x0B, 0x0C, 0x01, 0x02, 0x03, 0x16}));

    std::array<uint8_t, 20> key{};
    key[0] = 0x5A;
    // Signed last: a field set after this call would no longer match the trailer, which goes into
    // bytes 66 to 75.
    sign_packet(e.data(), VOICE_BURST_E_BODY, key.data());
    EXPECT_TRUE(verify_packet(e.data(), e.size(), key.data()));
    auto changed = e;
    changed[MOT_E_EMB] ^= 0x02;  // the last body byte is covered
    EXPECT_FALSE(verify_packet(changed.data(), changed.size(), key.data()));
}

TEST(VoicePacketBursts, EmbByteFromEmbEntries) {
    // The first seven entries become the top seven bits and the lowest bit stays 0: 0,0,0,1,0,1,1
    // gives 0x16. Entries from the eighth on have no effect, so eight ones give 0xFE, and an entry
    // of 2 counts as zero.
    const std::pair<std::array<uint8_t, 16>, uint8_t> cases[] = {
        {{0, 0, 0, 1, 0, 0, 1, 1, 1}, 0x12}, {{0, 0, 0, 1, 0, 1, 1}, 0x16}, {{0, 0, 0, 1, 0, 1, 0}, 0x14},
        {{0, 0, 0, 1, 0, 0, 0, 1}, 0x10},    {{1, 1, 1, 1, 1, 1, 1, 1}, 0xFE}, {{2, 0, 0, 1}, 0x10}};
    for (const auto& [emb, byte] : cases) {
        auto b = Voice_zovu_B;
        set_mot_emb(b, mot_emb_offset(false), emb);
        EXPECT_EQ(b[MOT_EMB], byte);
    }
}

TEST(VoicePacketBursts, EmbeddedBitsAreBytes52To55) {
    auto c = Voice_zovu_C;
    std::array<uint8_t, 32> bits{};
    for (unsigned i = 0; i < 32; ++i) bits[i] = (0x8001FF3Cu >> (31 - i)) & 1;
    set_mot_embedded_bits(c, bits);
    expect_bytes(c, {{0, {0x80}}, {12, {0x02}}, {17, {0x20, 0x80, 0x5D}}, {30, {0x8A, 0x19, 0x06}},
                     {52, {0x80, 0x01, 0xFF, 0x3C, 0x16}}});
    std::array<uint8_t, 32> back{};
    get_mot_embedded_bits(c, back);
    EXPECT_EQ(back, bits);
    // back still holds the bits read from c, so the getter must write its zeros too, not just set
    // ones.
    get_mot_embedded_bits(Voice_zovu_F, back);
    EXPECT_EQ(back, (std::array<uint8_t, 32>{}));
}

TEST(VoicePacketBursts, VocoderSlotBitPositions) {
    std::array<uint8_t, 50> ones{};
    ones.fill(1);

    // Slot 0 alone: packet bits 264..313, bad-frame bit 313.
    auto a = Voice_zovu_A;
    set_mot_vocoder_slot(a, 0, ones);
    // Runs to the end of the packet, so a slot write that spills past bit 313, even into the
    // trailer's bytes, is seen.
    for (std::size_t n = 264; n < 62 * 8; ++n) ASSERT_EQ(packet_bit(a, n), n >= 264 && n <= 313) << n;

    std::array<uint8_t, 50> bad_only{};
    bad_only[49] = 1;
    const std::pair<unsigned, std::size_t> bad_bits[] = {{0, 313}, {1, 363}, {2, 413}};
    std::array<uint8_t, 50> first_only{};
    first_only[0] = 1;
    const std::pair<unsigned, std::size_t> first_bits[] = {{0, 264}, {1, 314}, {2, 364}};
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& [k, bit] : pass == 0 ? bad_bits : first_bits) {
            // A fresh copy each time, since a bit left by the previous slot would break the test
            // for a single set bit.
            auto p = Voice_zovu_B;
            set_mot_vocoder_slot(p, k, pass == 0 ? bad_only : first_only);
            for (std::size_t n = 264; n < 416; ++n) ASSERT_EQ(packet_bit(p, n), n == bit) << k << " " << n;
        }

    // All three slots full: bytes 33..50 all ones, byte 51 ends in the two zero bits 414, 415.
    auto f = Voice_zovu_F;
    for (unsigned k = 0; k < 3; ++k) set_mot_vocoder_slot(f, k, ones);
    for (std::size_t i = 33; i <= 50; ++i) EXPECT_EQ(f[i], 0xFF) << i;
    EXPECT_EQ(f[51], 0xFC);
    EXPECT_EQ(f[52] | f[53] | f[54] | f[55], 0);
    EXPECT_EQ(f[MOT_EMB], 0x10);
}

TEST(VoicePacketBursts, VocoderSlotReadWriteRoundTrip) {
    std::array<std::array<uint8_t, 50>, 3> slots{};
    // Gives each slot its own pattern, so swapped slots show: slot 0 begins 1,0,1, slot 1 begins
    // 0,1,0 and slot 2 begins 0,0,1.
    for (unsigned k = 0; k < 3; ++k)
        for (unsigned i = 0; i < 50; ++i) slots[k][i] = ((i * 13 + k * 7) % 5) < 2;
    std::array<uint8_t, 80> buf{};  // the burst work buffer is longer than the packet
    // Prefilled with ones, so the setter has to clear bits as well as set them.
    buf.fill(0xFF);
    for (unsigned k = 0; k < 3; ++k) set_mot_vocoder_slot(buf, k, slots[k]);
    // Read back after the three writes because neighbours share bytes: byte 39 holds bits 312 and
    // 313 of slot 0 and the first six bits of slot 1.
    for (unsigned k = 0; k < 3; ++k) {
        std::array<uint8_t, 50> got{};
        get_mot_vocoder_slot(buf, k, got);
        EXPECT_EQ(got, slots[k]) << k;
    }
    EXPECT_EQ(buf[32], 0xFF);
    EXPECT_EQ(buf[51] & 0x03, 0x03);  // bits 414, 415 are not slot bits
    EXPECT_EQ(buf[52], 0xFF);

    std::array<uint8_t, 50> odd{};
    odd[0] = 2;  // counts as zero
    odd[1] = 1;
    set_mot_vocoder_slot(buf, 0, odd);
    EXPECT_EQ(buf[33], 0x40);
}

}  // namespace
}  // namespace corvane
