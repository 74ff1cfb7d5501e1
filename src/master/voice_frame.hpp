// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The 72-byte master voice frame: header fields, the payload that carries one
// 264-bit DMR burst as swapped byte pairs, and the nine frame templates.
//
// Field access works on any std::array of at least 72 bytes, so a receive
// buffer can be read in place; burst bits are 264-entry bit arrays.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/byte_order.hpp"

#include "dmr/emb.hpp"
#include "dmr/lc_burst.hpp"

namespace corvane {

using VoiceFrame = std::array<uint8_t, 72>;

inline constexpr std::size_t VOICE_FRAME_LEN = 72;

// Byte offsets; multi-byte numbers are little-endian.
inline constexpr std::size_t FRAME_PACKET_NUMBER = 4;  // 2 bytes
inline constexpr std::size_t FRAME_TYPE = 8;           // low nibble
inline constexpr std::size_t FRAME_SLOT = 16;          // low nibble
inline constexpr std::size_t FRAME_BURST_TYPE = 18;    // 2 bytes, same value; byte 19 is read
inline constexpr std::size_t FRAME_PAYLOAD = 26;       // 34 bytes
inline constexpr std::size_t FRAME_PAYLOAD_LEN = 34;
inline constexpr std::size_t FRAME_PAYLOAD_PAD = 58;   // always zero
inline constexpr std::size_t FRAME_SYNC_LC = 26;       // sync frames: LC byte i in payload byte 26 + 2i
inline constexpr std::size_t FRAME_CALL_TYPE = 62;
inline constexpr std::size_t FRAME_DESTINATION_ID = 64;  // 3 bytes
inline constexpr std::size_t FRAME_SOURCE_ID = 68;       // 3 bytes

inline constexpr uint8_t FRAME_TYPE_VOICE = 1;  // header frame and burst frames
inline constexpr uint8_t FRAME_TYPE_SYNC = 2;
inline constexpr uint8_t FRAME_TYPE_END = 3;

inline constexpr uint8_t BURST_TYPE_HEADER = 0x11;
inline constexpr uint8_t BURST_TYPE_TERMINATOR = 0x22;
inline constexpr uint8_t BURST_TYPE_A = 0x77;
inline constexpr uint8_t BURST_TYPE_B = 0x88;
inline constexpr uint8_t BURST_TYPE_C = 0x99;
inline constexpr uint8_t BURST_TYPE_D = 0xAA;
inline constexpr uint8_t BURST_TYPE_E = 0xBB;
inline constexpr uint8_t BURST_TYPE_F = 0xCC;
inline constexpr uint8_t BURST_TYPE_SYNC = 0xEE;

inline constexpr uint8_t CALL_TYPE_PRIVATE = 0;
inline constexpr uint8_t CALL_TYPE_GROUP = 1;

// 1..6 for burst types A..F, 0 for any other value.
constexpr int burst_index_of(uint8_t burst_type) {
    return burst_type >= BURST_TYPE_A && burst_type <= BURST_TYPE_F && burst_type % 0x11 == 0
               ? (burst_type - BURST_TYPE_A) / 0x11 + 1
               : 0;
}

// ---- header fields ---------------------------------------------------------

template <std::size_t N>
    requires(N >= VOICE_FRAME_LEN)
constexpr uint16_t frame_packet_number(const std::array<uint8_t, N>& f) {
    return static_cast<uint16_t>(f[FRAME_PACKET_NUMBER] | (f[FRAME_PACKET_NUMBER + 1] << 8));
}
template <std::size_t N>
    requires(N >= VOICE_FRAME_LEN)
constexpr void set_frame_packet_number(std::array<uint8_t, N>& f, uint16_t n) {
    f[FRAME_PACKET_NUMBER] = static_cast<uint8_t>(n);
    f[FRAME_PACKET_NUMBER + 1] = static_cast<uint8_t>(n >> 8);
}

template <std::size_t N>
    requires(N >= VOICE_FRAME_LEN)
constexpr uint8_t frame_type(const std::array<uint8_t, N>& f) { return f[FRAME_TYPE] & 0x0F; }

template <std::size_t N>
    requires(N >= VOICE_FRAME_LEN)
constexpr uint8_t frame_slot(const std::array<uint8_t, N>& f) { return f[FRAME_SLOT] & 0x0F; }

// Read from byte 19 alone; writing sets both bytes.
template <std::size_t N>
    requires(N >= VOICE_FRAME_LEN)
constexpr uint8_t frame_burst_type(const std::array<uint8_t, N>& f) { return f[FRAME_BURST_TYPE + 1]; }
template <std::size_t N>
    requires(N >= VOICE_FRAME_LEN)
constexpr void set_frame_burst_type(std::array<uint8_t, N>& f, uint8_t burst_type) {
    f[FRAME_BURST_TYPE] = burst_type;
    f[FRAME_BURST_TYPE + 1] = burst_type;
}

template <std::size_t N>
    requires(N >= VOICE_FRAME_LEN)
constexpr uint8_t frame_call_type(const std::array<uint8_t, N>& f) { return f[FRAME_CALL_TYPE]; }
// Only 00 marks a private call; every other value counts as a group call.
template <std::size_t N>
    requires(N >= VOICE_FRAME_LEN)
constexpr bool frame_is_private_call(const std::array<uint8_t, N>& f) { return f[FRAME_CALL_TYPE] == CALL_TYPE_PRIVATE; }
template <std::size_t N>
    requires(N >= VOICE_FRAME_LEN)
constexpr void set_frame_call_type(std::array<uint8_t, N>& f, uint8_t call_type) { f[FRAME_CALL_TYPE] = call_type; }


template <std::size_t N>
    requires(N >= VOICE_FRAME_LEN)
constexpr uint32_t frame_destination_id(const std::array<uint8_t, N>& f) {
    return get_le<3>(f.data() + FRAME_DESTINATION_ID);
}
template <std::size_t N>
    requires(N >= VOICE_FRAME_LEN)
constexpr void set_frame_destination_id(std::array<uint8_t, N>& f, uint32_t id) {
    put_le<3>(f.data() + FRAME_DESTINATION_ID, id);
}
template <std::size_t N>
    requires(N >= VOICE_FRAME_LEN)
constexpr uint32_t frame_source_id(const std::array<uint8_t, N>& f) {
    return get_le<3>(f.data() + FRAME_SOURCE_ID);
}
template <std::size_t N>
    requires(N >= VOICE_FRAME_LEN)
constexpr void set_frame_source_id(std::array<uint8_t, N>& f, uint32_t id) {
    put_le<3>(f.data() + FRAME_SOURCE_ID, id);
}

// The call's full LC in a sync frame: its 9 bytes in the even payload bytes
// 26, 28, .., 42 (so the source ID sits at 38, 40, 42); the odd bytes between
// them are zero.
template <std::size_t N>
    requires(N >= VOICE_FRAME_LEN)
constexpr void set_frame_sync_lc(std::array<uint8_t, N>& f, std::span<const uint8_t, 9> lc) {
    for (std::size_t i = 0; i < lc.size(); ++i) {
        f[FRAME_SYNC_LC + 2 * i] = lc[i];
        f[FRAME_SYNC_LC + 2 * i + 1] = 0;
    }
}
template <std::size_t N>
    requires(N >= VOICE_FRAME_LEN)
constexpr FullLc frame_sync_lc(const std::array<uint8_t, N>& f) {
    FullLc lc{};
    for (std::size_t i = 0; i < lc.size(); ++i) lc[i] = f[FRAME_SYNC_LC + 2 * i];
    return lc;
}

// ---- payload <-> burst -----------------------------------------------------

// Burst byte i travels in frame byte 26 + (i XOR 1); frame byte 58 is padding.
template <std::size_t N>
    requires(N >= VOICE_FRAME_LEN)
constexpr void frame_to_burst(const std::array<uint8_t, N>& f, std::span<uint8_t, 33> burst) {
    for (std::size_t i = 0; i < 33; ++i) burst[i] = f[FRAME_PAYLOAD + (i ^ 1u)];
}
template <std::size_t N>
    requires(N >= VOICE_FRAME_LEN)
constexpr void burst_to_frame(std::span<const uint8_t, 33> burst, std::array<uint8_t, N>& f) {
    for (std::size_t i = 0; i < 33; ++i) f[FRAME_PAYLOAD + (i ^ 1u)] = burst[i];
    f[FRAME_PAYLOAD_PAD] = 0;
}

template <std::size_t N>
    requires(N >= VOICE_FRAME_LEN)
constexpr void payload_to_burst_bits(const std::array<uint8_t, N>& f, std::span<uint8_t, 264> bits) {
    std::array<uint8_t, 33> burst{};
    frame_to_burst(f, burst);
    const auto spread = burst_spread(burst);
    for (std::size_t b = 0; b < 264; ++b) bits[b] = spread[b];
}
template <std::size_t N>
    requires(N >= VOICE_FRAME_LEN)
constexpr void burst_bits_to_payload(std::span<const uint8_t, 264> bits, std::array<uint8_t, N>& f) {
    burst_to_frame(burst_pack(bits), f);
}

// The payload of a header (data type 1) or terminator (data type 2) frame: the
// call's own full-LC burst, slot type with the colour code given (the
// templates' when none is).
inline constexpr uint8_t TEMPLATE_COLOUR_CODE = 1;
template <std::size_t N>
    requires(N >= VOICE_FRAME_LEN)
constexpr void set_frame_lc_burst(std::array<uint8_t, N>& f, std::span<const uint8_t, 9> lc, uint8_t data_type,
                                  uint8_t colour_code = TEMPLATE_COLOUR_CODE) {
    burst_to_frame(build_lc_burst(lc, colour_code, data_type), f);
}

// ---- fields of a voice burst (264-entry bit arrays) ------------------------

inline constexpr unsigned BURST_MIDDLE_FIELD = 108;    // 48 bits: sync or EMB + embedded bits
inline constexpr unsigned BURST_EMBEDDED_BITS = 116;   // 32 bits, bursts B..F
inline constexpr unsigned BURST_EMB_SECOND_HALF = 148;  // EMB bits 8..15

// Vocoder frame k (0, 1, 2 for the first, second, third frame) as a 72-bit FEC
// frame; the second is split around the middle field. k above 2 is ignored.
void get_vocoder_fec_frame(std::span<const uint8_t, 264> burst, unsigned k, std::span<uint8_t, 72> fec);
void put_vocoder_fec_frame(std::span<uint8_t, 264> burst, unsigned k, std::span<const uint8_t, 72> fec);

void get_middle_field(std::span<const uint8_t, 264> burst, std::span<uint8_t, 48> field);
void put_middle_field(std::span<uint8_t, 264> burst, std::span<const uint8_t, 48> field);

void get_embedded_bits(std::span<const uint8_t, 264> burst, std::span<uint8_t, 32> embedded);
void put_embedded_bits(std::span<uint8_t, 264> burst, std::span<const uint8_t, 32> embedded);

// ---- templates -------------------------------------------------------------

inline constexpr uint64_t DMR_VOICE_SYNC_BS = 0x755FD7DF75F7ULL;

// The link control the header and terminator templates are built with: a group
// call to 9 from source 1. Every frame sent carries its call's own LC instead
// (set_frame_lc_burst).
inline constexpr uint32_t TEMPLATE_LC_DESTINATION_ID = 9;
inline constexpr uint32_t TEMPLATE_LC_SOURCE_ID = 1;
inline constexpr FullLc TEMPLATE_LC = make_voice_lc(FLCO_GROUP_VOICE, TEMPLATE_LC_DESTINATION_ID, TEMPLATE_LC_SOURCE_ID);

// EMB codewords (colour code 1, PI 0) kept in bursts B..F: LCSS 1, 3, 3, 2, 0.
inline constexpr uint16_t TEMPLATE_EMB_B = 0x1391;
inline constexpr uint16_t TEMPLATE_EMB_C = 0x1774;
inline constexpr uint16_t TEMPLATE_EMB_D = 0x1774;
inline constexpr uint16_t TEMPLATE_EMB_E = 0x1507;
inline constexpr uint16_t TEMPLATE_EMB_F = 0x11E2;

namespace voice_frame_detail {

constexpr VoiceFrame frame_base(uint8_t frame_type, uint8_t burst_type) {
    VoiceFrame f{};
    f[FRAME_TYPE] = frame_type;
    f[10] = 0x05;
    f[11] = 0x01;
    f[12] = 0x02;
    f[FRAME_SLOT] = 0x22;
    f[17] = 0x22;
    f[FRAME_BURST_TYPE] = burst_type;
    f[FRAME_BURST_TYPE + 1] = burst_type;
    f[20] = 0x11;
    f[21] = 0x11;
    f[24] = 0x10;
    f[60] = 0x02;
    f[FRAME_CALL_TYPE] = CALL_TYPE_GROUP;
    return f;
}

constexpr VoiceFrame with_burst(VoiceFrame f, const std::array<uint8_t, 33>& burst) {
    burst_to_frame(burst, f);
    return f;
}

// A voice burst that is zero except its middle field.
constexpr std::array<uint8_t, 33> middle_field_burst(uint64_t field48) {
    std::array<uint8_t, 264> bits{};
    put_bit_field(bits, BURST_MIDDLE_FIELD, field48, 48);
    return burst_pack(bits);
}

// EMB bits 0..7 before and 8..15 after 32 zero embedded bits.
constexpr uint64_t emb_middle_field(uint16_t emb) {
    return ((uint64_t{emb} >> 8) << 40) | (emb & 0xFFu);
}

constexpr VoiceFrame sync_frame() {
    VoiceFrame f = frame_base(FRAME_TYPE_SYNC, BURST_TYPE_SYNC);
    f[22] = 0x11;
    f[23] = 0x11;
    f[24] = 0x00;
    f[60] = 0x00;
    return f;
}

}  // namespace voice_frame_detail

// Packet number and IDs are overwritten for every frame and are zero here, as
// is the sync frame's LC; header and terminator get their call's LC burst. The vocoder frames of the
// burst templates are zero too: every burst frame is re-encoded, and only the
// middle field (sync or EMB) of A..F and F's zero embedded bits reach the wire.
inline constexpr VoiceFrame sync_hyt = voice_frame_detail::sync_frame();
inline constexpr VoiceFrame start_hyt = voice_frame_detail::with_burst(
    voice_frame_detail::frame_base(FRAME_TYPE_VOICE, BURST_TYPE_HEADER),
    build_lc_burst(TEMPLATE_LC, TEMPLATE_COLOUR_CODE, DATA_TYPE_VOICE_LC_HEADER));
inline constexpr VoiceFrame ende_hyt = voice_frame_detail::with_burst(
    voice_frame_detail::frame_base(FRAME_TYPE_END, BURST_TYPE_TERMINATOR),
    build_lc_burst(TEMPLATE_LC, TEMPLATE_COLOUR_CODE, DATA_TYPE_TERMINATOR_LC));
inline constexpr VoiceFrame Voice_hyt1 =
    voice_frame_detail::with_burst(voice_frame_detail::frame_base(FRAME_TYPE_VOICE, BURST_TYPE_A),
                                   voice_frame_detail::middle_field_burst(DMR_VOICE_SYNC_BS));
inline constexpr VoiceFrame Voice_hyt2 = voice_frame_detail::with_burst(
    voice_frame_detail::frame_base(FRAME_TYPE_VOICE, BURST_TYPE_B),
    voice_frame_detail::middle_field_burst(voice_frame_detail::emb_middle_field(TEMPLATE_EMB_B)));
inline constexpr VoiceFrame Voice_hyt3 = voice_frame_detail::with_burst(
    voice_frame_detail::frame_base(FRAME_TYPE_VOICE, BURST_TYPE_C),
    voice_frame_detail::middle_field_burst(voice_frame_detail::emb_middle_field(TEMPLATE_EMB_C)));
inline constexpr VoiceFrame Voice_hyt4 = voice_frame_detail::with_burst(
    voice_frame_detail::frame_base(FRAME_TYPE_VOICE, BURST_TYPE_D),
    voice_frame_detail::middle_field_burst(voice_frame_detail::emb_middle_field(TEMPLATE_EMB_D)));
inline constexpr VoiceFrame Voice_hyt5 = [] {
    VoiceFrame f = voice_frame_detail::with_burst(
        voice_frame_detail::frame_base(FRAME_TYPE_VOICE, BURST_TYPE_E),
        voice_frame_detail::middle_field_burst(voice_frame_detail::emb_middle_field(TEMPLATE_EMB_E)));
    f[0] = 0xEE;
    f[1] = 0xEE;
    f[2] = 0x11;
    f[3] = 0x11;
    return f;
}();
inline constexpr VoiceFrame Voice_hyt6 = voice_frame_detail::with_burst(
    voice_frame_detail::frame_base(FRAME_TYPE_VOICE, BURST_TYPE_F),
    voice_frame_detail::middle_field_burst(voice_frame_detail::emb_middle_field(TEMPLATE_EMB_F)));

// The LCSS of each burst frame's EMB by burst index 1..6 (A has none).
inline constexpr std::array<uint8_t, 6> TEMPLATE_EMB_LCSS = {0, 1, 3, 3, 2, 0};
static_assert(emb_codeword(TEMPLATE_COLOUR_CODE, 0, TEMPLATE_EMB_LCSS[1]) == TEMPLATE_EMB_B);
static_assert(emb_codeword(TEMPLATE_COLOUR_CODE, 0, TEMPLATE_EMB_LCSS[2]) == TEMPLATE_EMB_C);
static_assert(emb_codeword(TEMPLATE_COLOUR_CODE, 0, TEMPLATE_EMB_LCSS[3]) == TEMPLATE_EMB_D);
static_assert(emb_codeword(TEMPLATE_COLOUR_CODE, 0, TEMPLATE_EMB_LCSS[4]) == TEMPLATE_EMB_E);
static_assert(emb_codeword(TEMPLATE_COLOUR_CODE, 0, TEMPLATE_EMB_LCSS[5]) == TEMPLATE_EMB_F);

// Burst frame templates by burst index 1..6 (entry 0 is burst A).
inline constexpr std::array<const VoiceFrame*, 6> voice_burst_templates = {
    &Voice_hyt1, &Voice_hyt2, &Voice_hyt3, &Voice_hyt4, &Voice_hyt5, &Voice_hyt6};

}  // namespace corvane
