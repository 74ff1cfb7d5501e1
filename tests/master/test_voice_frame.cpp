// SPDX-License-Identifier: GPL-2.0-or-later
// Master voice frame: templates, field access and payload <-> burst bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "dmr/lc_burst.hpp"
#include "master/voice_frame.hpp"
#include "support/hex.hpp"
#include "support/lc_model.hpp"

namespace corvane {
namespace {

// Checks the 72-byte master voice frame from three sides: the constant templates, the field
// readers and writers, and the conversion between payload bytes 26..59 and the 264 burst bits.
// Expected values come from literals or from independent routes, such as the local byte swap and
// code division or the support LC model, so that an error in the tested code is not repeated in
// the expectation. The LC model gets its own test, because the LC burst test relies on it. Bits
// are held one per byte, and this helper packs up to 64 of them, first bit highest, for comparison
// with a hex literal.
uint64_t bits_value(const std::array<uint8_t, 264>& bits, unsigned first, unsigned n) {
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) v = (v << 1) | bits[first + i];
    return v;
}

// Goes through payload_to_burst_bits, the code under test; unswapped below reaches the same burst
// without it.
std::array<uint8_t, 264> burst_bits_of(const VoiceFrame& f) {
    std::array<uint8_t, 264> bits{};
    payload_to_burst_bits(f, bits);
    return bits;
}

// Swaps the byte pairs by hand: burst byte 0 is frame byte 27 and burst byte 1 is frame byte 26.
// The burst has 33 bytes, so the last one, from frame byte 59, has no partner and frame byte 58 is
// left out; the inner test keeps the write inside the array.
std::array<uint8_t, 33> unswapped(const VoiceFrame& f) {
    std::array<uint8_t, 33> burst{};
    for (unsigned i = 0; i < 33; i += 2) {
        burst[i] = f[26 + i + 1];
        if (i + 1 < 33) burst[i + 1] = f[26 + i];
    }
    return burst;
}

// QR(16,7,6) codeword of (colour code, PI, LCSS) by its defining division.
uint16_t qr1676(unsigned cc, unsigned pi, unsigned lcss) {
    // Seven data bits: four of colour code, one PI, two LCSS.
    const uint32_t d = (cc << 3) | (pi << 2) | lcss;
    uint32_t rem = d << 8;
    // Long division by the degree-8 generator 0x139, clearing bits 14 down to 8 so that the
    // remainder fits in eight bits. For colour code 1, PI 0, LCSS 1, d is 9 and rem starts as
    // 0x900; bit 11 takes away 0x9C8 and leaves 0xC8.
    for (int bit = 14; bit >= 8; --bit)
        if (rem & (1u << bit)) rem ^= 0x139u << (bit - 8);
    const uint32_t w = (d << 8) | rem;
    // The 15-bit word gets an even-parity bit at the bottom. In the example 0x9C8 has five ones,
    // so the result is 0x1390 | 1 = 0x1391, the EMB expected of Voice_hyt2.
    return static_cast<uint16_t>((w << 1) | (__builtin_popcount(w) & 1));
}

// ---- templates: bytes outside the payload ----------------------------------------

TEST(VoiceFrameTemplates, HeaderAndTrailerBytesFollowTheLayout) {
    struct Case {
        const char* name;
        const VoiceFrame& frame;
        std::array<uint8_t, 26> head;
        std::array<uint8_t, 12> tail;
    };
    using H = std::array<uint8_t, 26>;
    using T = std::array<uint8_t, 12>;
    const T tail = {0x02, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The frame type goes to byte 8 and the burst type to both bytes 18 and 19; the other header
    // bytes are the same in the templates built with this helper.
    auto head = [](uint8_t ft, uint8_t bt) {
        return H{0, 0, 0, 0, 0, 0, 0, 0, ft, 0, 0x05, 0x01, 0x02, 0, 0, 0, 0x22, 0x22, bt, bt, 0x11, 0x11, 0, 0, 0x10, 0};
    };
    // Voice_hyt5 differs from the common header in its first four bytes, so it gets a patched
    // copy.
    H hyt5 = head(1, 0xBB);
    hyt5[0] = hyt5[1] = 0xEE;
    hyt5[2] = hyt5[3] = 0x11;
    const Case cases[] = {
        {"sync_hyt", sync_hyt,
         H{0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0x05, 0x01, 0x02, 0, 0, 0, 0x22, 0x22, 0xEE, 0xEE, 0x11, 0x11, 0x11, 0x11, 0, 0},
         T{0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"start_hyt", start_hyt, head(1, 0x11), tail},
        {"ende_hyt", ende_hyt, head(3, 0x22), tail},
        {"Voice_hyt1", Voice_hyt1, head(1, 0x77), tail},
        {"Voice_hyt2", Voice_hyt2, head(1, 0x88), tail},
        {"Voice_hyt3", Voice_hyt3, head(1, 0x99), tail},
        {"Voice_hyt4", Voice_hyt4, head(1, 0xAA), tail},
        {"Voice_hyt5", Voice_hyt5, hyt5, tail},
        {"Voice_hyt6", Voice_hyt6, head(1, 0xCC), tail},
    };
    // Head covers bytes 0..25 and tail bytes 60..71. The payload between them is left to the later
    // tests, apart from its pad byte.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(std::equal(c.head.begin(), c.head.end(), c.frame.begin()));
        EXPECT_TRUE(std::equal(c.tail.begin(), c.tail.end(), c.frame.begin() + 60));
        EXPECT_EQ(c.frame[FRAME_PAYLOAD_PAD], 0);
    }
    EXPECT_TRUE(std::all_of(sync_hyt.begin() + 26, sync_hyt.begin() + 60, [](uint8_t b) { return b == 0; }));
}

// ---- header and terminator bursts, decoded step by step ---------------------------

TEST(VoiceFrameTemplates, HeaderAndTerminatorCarryTheCheckValueBursts) {
    // Compares all 33 burst bytes through the local swap, so a fault in payload_to_burst_bits
    // can't hide a wrong template.
    EXPECT_EQ(test::to_hex(unswapped(start_hyt)), "00200808023815002ca01460846dff57d75df5de30300110014003c013c11e806f");
    EXPECT_EQ(test::to_hex(unswapped(ende_hyt)), "004f08dc028815782cd014c084adff57d75df5d96524022806200f801bc107805c");
}

// Undoes the burst layer by layer: split, slot type, BPTC, RS parity, then the LC fields. Each
// case also names the other data type's mask, which must fail; otherwise a header could pass as a
// terminator.
TEST(VoiceFrameTemplates, HeaderAndTerminatorDecodeAsFullLcBursts) {
    struct Case {
        const char* name;
        const VoiceFrame& frame;
        uint8_t data_type;
        uint8_t mask;
        uint8_t other_mask;
    };
    const Case cases[] = {
        {"start_hyt", start_hyt, 1, 0x96, 0x99},
        {"ende_hyt", ende_hyt, 2, 0x99, 0x96},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<uint8_t, 196> bptc{};
        uint32_t st = 0;
        uint64_t sync = 0;
        lc_burst_split(unswapped(c.frame), bptc, st, sync);
        EXPECT_EQ(sync, 0xDFF57D75DF5DULL);
        // The same sync is read a second way, from bits 108..155 of the converted payload, which
        // ties the two bit layouts together.
        EXPECT_EQ(bits_value(burst_bits_of(c.frame), 108, 48), 0xDFF57D75DF5DULL);

        uint8_t cc = 0, dt = 0;
        EXPECT_EQ(slot_type_decode(st, cc, dt), 0);
        EXPECT_EQ(cc, 1);
        EXPECT_EQ(dt, c.data_type);

        std::array<uint8_t, 96> info{};
        // Fatal on failure, since the steps below use info.
        ASSERT_EQ(bptc19696_decode(bptc, info), 1) << "row or column code fails";
        std::array<uint8_t, 12> coded{};
        // Packs the 96 bits first bit highest, so i = 9 lands in byte 1 as 0x40. The result is
        // nine LC bytes followed by three parity bytes.
        for (unsigned i = 0; i < 96; ++i) coded[i / 8] = static_cast<uint8_t>(coded[i / 8] | (info[i] << (7 - i % 8)));
        EXPECT_EQ(rs129_check(coded, c.mask), 1);
        EXPECT_EQ(rs129_check(coded, c.other_mask), 0);

        const std::span<const uint8_t, 9> lc(coded.data(), 9);
        EXPECT_EQ(lc_flco(lc), 0);
        EXPECT_EQ(lc_feature_set_id(lc), 0);
        EXPECT_EQ(lc_service_options(lc), 0);
        EXPECT_EQ(lc_destination_id(lc), 9u);
        EXPECT_EQ(lc_source_id(lc), 1u);
        EXPECT_EQ(lc_source_id(lc), TEMPLATE_LC_SOURCE_ID);
    }
}

// ---- burst frame templates: middle fields ---------------------------------------

TEST(VoiceFrameTemplates, BurstTemplatesKeepSyncOrEmbAndZeroElsewhere) {
    struct Case {
        const char* name;
        const VoiceFrame& frame;
        uint64_t middle;
        unsigned lcss;  // 9 for burst A (no EMB)
    };
    // The middle values are the 48 bits between the vocoder halves: a whole sync for the first
    // template, an EMB split around 32 zero bits for the others.
    const Case cases[] = {
        {"Voice_hyt1", Voice_hyt1, 0x755FD7DF75F7ULL, 9},
        {"Voice_hyt2", Voice_hyt2, 0x130000000091ULL, 1},
        {"Voice_hyt3", Voice_hyt3, 0x170000000074ULL, 3},
        {"Voice_hyt4", Voice_hyt4, 0x170000000074ULL, 3},
        {"Voice_hyt5", Voice_hyt5, 0x150000000007ULL, 2},
        {"Voice_hyt6", Voice_hyt6, 0x1100000000E2ULL, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bits = burst_bits_of(c.frame);
        EXPECT_EQ(bits_value(bits, 108, 48), c.middle);
        if (c.lcss <= 3) {
            // Joins the two EMB halves, bits 108..115 and 148..155. For Voice_hyt3 they are 0x17
            // and 0x74, giving 0x1774, which must equal the codeword computed for LCSS 3.
            const uint16_t emb = static_cast<uint16_t>((bits_value(bits, 108, 8) << 8) | bits_value(bits, 148, 8));
            EXPECT_EQ(emb, qr1676(1, 0, c.lcss));
        }
        // Vocoder frames are re-encoded for every burst, so the templates hold zeros there.
        EXPECT_EQ(bits_value(bits, 0, 54) | bits_value(bits, 54, 54), 0u);
        // Read in pieces of 54 because the 108 bits on each side of the middle field don't fit in
        // one uint64_t.
        EXPECT_EQ(bits_value(bits, 156, 54) | bits_value(bits, 210, 54), 0u);
    }
    // Compares addresses: the table must point at the templates themselves, with burst A at index
    // 0.
    EXPECT_EQ(voice_burst_templates[0], &Voice_hyt1);
    EXPECT_EQ(voice_burst_templates[5], &Voice_hyt6);
}

// ---- field access ----------------------------------------------------------------

TEST(VoiceFrameFields, ReadLittleEndianNumbersAndNibbles) {
    std::array<uint8_t, 224> rx{};  // a receive buffer longer than a frame
    rx[4] = 0xAD;
    rx[5] = 0x08;
    // The high nibbles here and in byte 16 are set on purpose: a reader that forgot to mask would
    // return 0x13 and 0x52 instead of 3 and 2.
    rx[8] = 0x13;
    rx[16] = 0x52;
    rx[18] = 0x77;
    rx[19] = 0x88;
    rx[62] = 0x02;
    rx[64] = 0x09;
    rx[68] = 0x03;
    rx[69] = 0x02;
    rx[70] = 0x01;
    rx[72] = 0xFF;  // a 73rd byte has no field
    // Low byte first: 0x08AD is 2221.
    EXPECT_EQ(frame_packet_number(rx), 2221);
    EXPECT_EQ(frame_type(rx), 3);
    EXPECT_EQ(frame_slot(rx), 2);
    EXPECT_EQ(frame_burst_type(rx), 0x88);  // byte 19 alone
    EXPECT_EQ(frame_call_type(rx), 2);
    EXPECT_FALSE(frame_is_private_call(rx));
    EXPECT_EQ(frame_destination_id(rx), 9u);
    EXPECT_EQ(frame_source_id(rx), 0x010203u);
    rx[62] = 0;
    EXPECT_TRUE(frame_is_private_call(rx));
}

TEST(VoiceFrameFields, WritersTouchOnlyTheirBytes) {
    // Each writer runs once on a copy of a template, then all 72 bytes are compared, so a write
    // outside a field shows up as a difference from start_hyt.
    VoiceFrame f = start_hyt;
    set_frame_packet_number(f, 0x08AD);
    set_frame_destination_id(f, 0x0A0B0C);
    set_frame_source_id(f, 0x010203);
    set_frame_call_type(f, CALL_TYPE_PRIVATE);
    set_frame_burst_type(f, 0x99);
    for (unsigned i = 0; i < 72; ++i) {
        SCOPED_TRACE(i);
        switch (i) {
            case 4: EXPECT_EQ(f[i], 0xAD); break;
            case 5: EXPECT_EQ(f[i], 0x08); break;
            // The writer sets both copies of the burst type, although the reader looks at byte 19
            // alone.
            case 18: case 19: EXPECT_EQ(f[i], 0x99); break;
            case 62: EXPECT_EQ(f[i], 0x00); break;
            case 64: EXPECT_EQ(f[i], 0x0C); break;
            case 65: EXPECT_EQ(f[i], 0x0B); break;
            case 66: EXPECT_EQ(f[i], 0x0A); break;
            case 68: EXPECT_EQ(f[i], 0x03); break;
            case 69: EXPECT_EQ(f[i], 0x02); break;
            case 70: EXPECT_EQ(f[i], 0x01); break;
            // Bytes 67 and 71 end up here too: the ID writers cover three bytes and must leave the
            // fourth as it was.
            default: EXPECT_EQ(f[i], start_hyt[i]);
        }
    }
}

TEST(VoiceFrameFields, SyncFrameCarriesTheLcInEvenPayloadBytes) {
    VoiceFrame f = sync_hyt;
    set_frame_source_id(f, 0x010203);
    // The same source ID appears twice in this frame: low byte first in bytes 68..70, high byte
    // first inside the LC.
    const FullLc lc = make_voice_lc(FLCO_UNIT_TO_UNIT_VOICE, 0x0A0B0C, 0x010203);
    set_frame_sync_lc(f, lc);
    EXPECT_EQ(f[68], 0x03);
    EXPECT_EQ(f[69], 0x02);
    EXPECT_EQ(f[70], 0x01);
    // FLCO, FID, options, destination, source in 26, 28, .., 42; the source at 38, 40, 42.
    EXPECT_EQ(test::to_hex(std::span<const uint8_t>(f.data() + 26, 34)),
              "030000000000" "0a000b000c00" "010002000300" "00000000000000000000000000000000");
    // Reading back must give the identical LC, so writer and reader agree on the even-byte
    // spacing.
    EXPECT_EQ(frame_sync_lc(f), lc);
    EXPECT_TRUE(std::equal(f.begin(), f.begin() + 26, sync_hyt.begin()));
    // Stops before byte 68, because the source ID set above makes the frame differ from the
    // template there.
    EXPECT_TRUE(std::equal(f.begin() + 60, f.begin() + 68, sync_hyt.begin() + 60));
}

TEST(VoiceFrameFields, LcBurstOfTheCallReplacesTheTemplatesPayload) {
    // The check-value LC reproduces the published bursts.
    for (const auto& [dt, templ] : {std::pair<uint8_t, const VoiceFrame*>{DATA_TYPE_VOICE_LC_HEADER, &start_hyt},
                                    std::pair<uint8_t, const VoiceFrame*>{DATA_TYPE_TERMINATOR_LC, &ende_hyt}}) {
        // Starts from a voice burst, whose payload differs from the expected one, so bytes the
        // writer failed to replace would show in the comparison of bytes 26..59.
        VoiceFrame f = Voice_hyt3;
        set_frame_lc_burst(f, TEMPLATE_LC, dt);
        EXPECT_TRUE(std::equal(f.begin() + 26, f.begin() + 60, templ->begin() + 26)) << int(dt);
    }
    // Another call's LC, read back by the tests' own model of the codes.
    struct Case {
        uint8_t flco;
        uint32_t dst, src;
        uint8_t data_type;
    };
    // Covers both call kinds with both data types. 0xFFFFFF and 0x800001 fill the 24-bit fields up
    // to the top bit, where a short or sign-extended field would show.
    const Case cases[] = {{FLCO_UNIT_TO_UNIT_VOICE, 3100001, 2620123, DATA_TYPE_VOICE_LC_HEADER},
                          {FLCO_UNIT_TO_UNIT_VOICE, 3100001, 2620123, DATA_TYPE_TERMINATOR_LC},
                          {FLCO_GROUP_VOICE, 0xFFFFFF, 0x800001, DATA_TYPE_VOICE_LC_HEADER},
                          {FLCO_GROUP_VOICE, 262, 1, DATA_TYPE_TERMINATOR_LC}};
    for (const auto& c : cases) {
        VoiceFrame f = c.data_type == DATA_TYPE_VOICE_LC_HEADER ? start_hyt : ende_hyt;
        set_frame_lc_burst(f, make_voice_lc(c.flco, c.dst, c.src), c.data_type);
        EXPECT_EQ(f[FRAME_PAYLOAD_PAD], 0);
        // Decoded with the support model instead of the library's own decoder, so an encoder and
        // decoder sharing one mistake would not pass.
        const auto r = test::read_lc_burst(test::frame_payload_burst(f));
        EXPECT_TRUE(r.valid()) << r.slot_type_ok << r.sync_ok << r.bptc_ok << r.rs_ok;
        EXPECT_EQ(r.colour_code, 1);
        EXPECT_EQ(r.data_type, c.data_type);
        EXPECT_EQ(r.flco(), c.flco);
        EXPECT_EQ(r.lc[1] | r.lc[2], 0);
        EXPECT_EQ(r.destination(), c.dst);
        EXPECT_EQ(r.source(), c.src);
    }
}

// Tests the model itself: it must accept two known bursts and notice damage in each layer, or the
// checks made with it elsewhere would prove little.
TEST(LcModel, ReadsThePublishedBurstsAndRejectsDamage) {
    const auto header = test::from_hex_array<33>("00200808023815002ca01460846dff57d75df5de30300110014003c013c11e806f");
    const auto terminator = test::from_hex_array<33>("004f08dc028815782cd014c084adff57d75df5d96524022806200f801bc107805c");
    for (const auto& [burst, dt] : {std::pair{header, uint8_t{1}}, std::pair{terminator, uint8_t{2}}}) {
        const auto r = test::read_lc_burst(burst);
        EXPECT_TRUE(r.valid());
        EXPECT_EQ(r.data_type, dt);
        EXPECT_EQ(r.lc, (std::array<uint8_t, 9>{0, 0, 0, 0, 0, 9, 0, 0, 1}));
    }
    // A flipped BPTC bit, a flipped sync bit, and the other data type's slot type.
    auto bptc = header;
    // Byte 3 lies in the BPTC part of the burst; byte 15 below holds bits 120..127, inside the
    // sync at 108..155.
    bptc[3] ^= 0x10;
    EXPECT_FALSE(test::read_lc_burst(bptc).bptc_ok);
    auto sync = header;
    sync[15] ^= 0x01;
    EXPECT_FALSE(test::read_lc_burst(sync).sync_ok);
    auto swapped = header;  // slot type bits live in bytes 12..13 and 19..20
    for (std::size_t i : {12u, 13u, 19u, 20u}) {
        // The masks pick out the 20 slot type bits: 98..103 in byte 12, 104..107 in byte 13,
        // 156..159 in byte 19 and 160..165 in byte 20. Bits outside them stay the header's.
        const uint8_t st_mask = i == 12 ? 0x3F : i == 13 ? 0xF0 : i == 19 ? 0x0F : 0xFC;
        swapped[i] = static_cast<uint8_t>((header[i] & ~st_mask) | (terminator[i] & st_mask));
    }
    const auto r = test::read_lc_burst(swapped);
    // Slot type, BPTC and sync are each intact here. The burst now claims to be a terminator while
    // its parity was made for a header, so the RS check is the one that catches the mix.
    EXPECT_TRUE(r.slot_type_ok && r.bptc_ok && r.sync_ok);
    EXPECT_EQ(r.data_type, 2);
    EXPECT_FALSE(r.rs_ok);
}

TEST(VoiceFrameFields, BurstIndexOfBurstType) {
    // Burst types of A to F give 1 to 6. Any other value listed gives 0, including the near misses
    // 0x78 and 0xDD.
    const std::pair<uint8_t, int> cases[] = {{0x77, 1}, {0x88, 2}, {0x99, 3}, {0xAA, 4}, {0xBB, 5}, {0xCC, 6},
                                             {0x11, 0}, {0x22, 0}, {0xEE, 0}, {0x78, 0}, {0xDD, 0}, {0x00, 0}};
    for (const auto& [bt, idx] : cases) EXPECT_EQ(burst_index_of(bt), idx) << std::hex << int(bt);
}

// ---- payload <-> burst bits --------------------------------------------------------

TEST(VoiceFramePayload, BurstBytesSitInSwappedPairs) {
    // Fills the first byte pair and the unpaired last byte with different patterns, which is
    // enough to tell swapped from unswapped order.
    std::array<uint8_t, 264> bits{};
    for (unsigned i = 0; i < 8; ++i) bits[i] = (0xA5 >> (7 - i)) & 1;          // burst byte 0
    for (unsigned i = 0; i < 8; ++i) bits[8 + i] = (0x3C >> (7 - i)) & 1;      // burst byte 1
    for (unsigned i = 0; i < 8; ++i) bits[256 + i] = (0x81 >> (7 - i)) & 1;    // burst byte 32
    VoiceFrame f = Voice_hyt2;
    // Preset to a nonzero value so that the check below proves the pad byte is written as zero,
    // not just left alone.
    f[58] = 0x55;
    burst_bits_to_payload(bits, f);
    EXPECT_EQ(f[27], 0xA5);
    EXPECT_EQ(f[26], 0x3C);
    EXPECT_EQ(f[59], 0x81);
    EXPECT_EQ(f[58], 0x00);
    EXPECT_TRUE(std::equal(f.begin(), f.begin() + 26, Voice_hyt2.begin()));
    EXPECT_TRUE(std::equal(f.begin() + 60, f.end(), Voice_hyt2.begin() + 60));
}

TEST(VoiceFramePayload, RoundTripAndOnlyExactOnesCount) {
    std::array<uint8_t, 264> bits{};
    // The pattern repeats after 11 bits, not 8, so neighbouring bytes differ and a wrong byte
    // order would not survive the comparison.
    for (unsigned b = 0; b < 264; ++b) bits[b] = ((b * 29) % 11) < 5;
    VoiceFrame f{};
    burst_bits_to_payload(bits, f);
    EXPECT_EQ(burst_bits_of(f), bits);

    auto odd = bits;
    // Neither value is exactly 1. A writer testing for nonzero would set both bits, and one
    // masking the low bit would set bit 200.
    odd[3] = 2;
    odd[200] = 0xFF;
    // f still holds the first pattern, in which bit 200 is 1, so this write must clear old bits as
    // well as set new ones.
    burst_bits_to_payload(odd, f);
    auto expect = bits;
    expect[3] = 0;
    expect[200] = 0;
    EXPECT_EQ(burst_bits_of(f), expect);
}

TEST(VoiceFramePayload, VocoderFramesMiddleFieldAndEmbeddedBits) {
    std::array<std::array<uint8_t, 72>, 3> fec{};
    // The ones fall where i % 3 is 0, 1 and 2 for k = 0, 1 and 2, so no two frames share a one and
    // mixing them up is visible.
    for (unsigned k = 0; k < 3; ++k)
        for (unsigned i = 0; i < 72; ++i) fec[k][i] = ((i + 5 * k) % 3 == 0) ? 1 : 0;
    auto bits = burst_bits_of(Voice_hyt1);
    for (unsigned k = 0; k < 3; ++k) put_vocoder_fec_frame(bits, k, fec[k]);

    for (unsigned i = 0; i < 72; ++i) {
        ASSERT_EQ(bits[i], fec[0][i]);
        // The second frame skips the middle field: i = 35 is burst bit 107 and i = 36 is burst bit
        // 156.
        ASSERT_EQ(bits[i < 36 ? 72 + i : 120 + i], fec[1][i]);
        ASSERT_EQ(bits[192 + i], fec[2][i]);
    }
    EXPECT_EQ(bits_value(bits, 108, 48), DMR_VOICE_SYNC_BS);  // the sync survives
    for (unsigned k = 0; k < 3; ++k) {
        std::array<uint8_t, 72> got{};
        get_vocoder_fec_frame(bits, k, got);
        EXPECT_EQ(got, fec[k]) << k;
    }

    std::array<uint8_t, 48> middle{};
    get_middle_field(bits, middle);
    EXPECT_TRUE(std::equal(middle.begin(), middle.end(), bits.begin() + 108));

    auto emb_bits = burst_bits_of(Voice_hyt3);
    std::array<uint8_t, 32> embedded{};
    embedded.fill(1);
    put_embedded_bits(emb_bits, embedded);
    // The 32 embedded bits fill 116..147, between the EMB halves 0x17 and 0x74, which must stay as
    // they were.
    EXPECT_EQ(bits_value(emb_bits, 108, 48), 0x17FFFFFFFF74ULL);
    std::array<uint8_t, 32> back{};
    get_embedded_bits(emb_bits, back);
    EXPECT_EQ(back, embedded);

    std::array<uint8_t, 48> field{};
    for (unsigned i = 0; i < 48; ++i) field[i] = i % 2;
    put_middle_field(emb_bits, field);
    EXPECT_EQ(bits_value(emb_bits, 108, 48), 0x555555555555ULL);
    // The eight bits on either side of the middle field are still zero, so the write kept to its
    // 48 bits.
    EXPECT_EQ(bits_value(emb_bits, 100, 8) | bits_value(emb_bits, 156, 8), 0u);
}

}  // namespace
}  // namespace corvane
