// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Motorola voice packets (opcodes 0x80/0x81): the seven templates, big-endian
// field access and the three 50-bit vocoder slots of a voice burst.
//
// Field access works on any std::array long enough for the field (checked at
// compile time), so a receive buffer can be read in place.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/byte_order.hpp"
#include "dmr/bit_array.hpp"
#include "dmr/full_lc.hpp"
#include "dmr/rs129.hpp"

#include "motorola/opcodes.hpp"
#include "motorola/signing.hpp"

namespace corvane {

// Body lengths (signed bytes) and total lengths with the trailer.
inline constexpr std::size_t VOICE_HEADER_BODY = 56;
inline constexpr std::size_t VOICE_TERMINATOR_BODY = 54;
inline constexpr std::size_t VOICE_BURST_A_BODY = 52;
inline constexpr std::size_t VOICE_BURST_BODY = 57;  // B, C, D, F
inline constexpr std::size_t VOICE_BURST_E_BODY = 66;
inline constexpr std::size_t VOICE_HEADER_LEN = VOICE_HEADER_BODY + TRAILER_LEN;
inline constexpr std::size_t VOICE_TERMINATOR_LEN = VOICE_TERMINATOR_BODY + TRAILER_LEN;
inline constexpr std::size_t VOICE_BURST_A_LEN = VOICE_BURST_A_BODY + TRAILER_LEN;
inline constexpr std::size_t VOICE_BURST_LEN = VOICE_BURST_BODY + TRAILER_LEN;
inline constexpr std::size_t VOICE_BURST_E_LEN = VOICE_BURST_E_BODY + TRAILER_LEN;

// Byte offsets of the common part (bytes 0..31).
inline constexpr std::size_t MOT_OPCODE = 0;
inline constexpr std::size_t MOT_PEER_ID = 1;          // 4 bytes
inline constexpr std::size_t MOT_CALL_SEQUENCE = 5;
inline constexpr std::size_t MOT_SOURCE_ID = 6;        // 3 bytes
inline constexpr std::size_t MOT_DESTINATION_ID = 9;   // 3 bytes
inline constexpr std::size_t MOT_CALL_CONTROL = 13;    // 4 bytes
inline constexpr std::size_t MOT_SLOT = 17;
inline constexpr std::size_t MOT_PHASE = 19;
inline constexpr std::size_t MOT_PACKET_NUMBER = 20;   // 2 bytes
inline constexpr std::size_t MOT_TIMESTAMP = 22;       // 4 bytes
inline constexpr std::size_t MOT_PACKET_KIND = 30;     // low six bits
inline constexpr std::size_t MOT_LENGTH = 31;
// Header and terminator: the ID block, the call's full LC and its RS(12,9) parity.
inline constexpr std::size_t MOT_ID_BLOCK = 38;              // 9 LC bytes
inline constexpr std::size_t MOT_ID_BLOCK_DESTINATION = 41;  // LC bytes 3..5
inline constexpr std::size_t MOT_ID_BLOCK_SOURCE = 44;       // LC bytes 6..8
inline constexpr std::size_t MOT_ID_BLOCK_PARITY = 47;       // 3 bytes
// Bursts.
inline constexpr std::size_t MOT_BURST_FLAGS = 32;     // bit 0x40: superframe start
inline constexpr std::size_t MOT_VOCODER = 33;         // 19 bytes, three 50-bit slots
inline constexpr std::size_t MOT_EMBEDDED = 52;        // 4 bytes, B..F
inline constexpr std::size_t MOT_EMB = 56;             // B, C, D, F
inline constexpr std::size_t MOT_E_LC = 56;  // burst E: the LC of the superframe, 9 bytes (FLCO .. source)
inline constexpr std::size_t MOT_E_TRAILER_DESTINATION = 59;
inline constexpr std::size_t MOT_E_TRAILER_SOURCE = 62;
inline constexpr std::size_t MOT_E_EMB = 65;

inline constexpr std::size_t MOT_VOCODER_FIRST_BIT = MOT_VOCODER * 8;  // 264
inline constexpr unsigned MOT_VOCODER_SLOT_BITS = 50;                  // 49 vocoder bits + bad-frame bit

inline constexpr uint8_t MOT_SLOT_TS2 = 0x20;
inline constexpr uint8_t MOT_SLOT_HEADER = 0x20;  // also bursts
inline constexpr uint8_t MOT_SLOT_TERMINATOR = 0x60;
inline constexpr uint8_t MOT_PHASE_FIRST_HEADER = 0xDD;
inline constexpr uint8_t MOT_PHASE_REPEAT = 0x5D;  // repeated headers and bursts
inline constexpr uint8_t MOT_PHASE_TERMINATOR = 0x5E;
inline constexpr uint8_t MOT_KIND_HEADER = 1;
inline constexpr uint8_t MOT_KIND_TERMINATOR = 2;
inline constexpr uint8_t MOT_KIND_BURST = 10;
inline constexpr uint8_t MOT_SUPERFRAME_START = 0x40;


// ---- common part -----------------------------------------------------------

template <std::size_t N>
    requires(N >= 32)
constexpr uint32_t mot_peer_id(const std::array<uint8_t, N>& p) {
    return get_be<4>(p.data() + MOT_PEER_ID);
}
template <std::size_t N>
    requires(N >= 32)
constexpr void set_mot_peer_id(std::array<uint8_t, N>& p, uint32_t id) {
    put_be<4>(p.data() + MOT_PEER_ID, id);
}

template <std::size_t N>
    requires(N >= 32)
constexpr uint32_t mot_source_id(const std::array<uint8_t, N>& p) {
    return get_be<3>(p.data() + MOT_SOURCE_ID);
}
template <std::size_t N>
    requires(N >= 32)
constexpr void set_mot_source_id(std::array<uint8_t, N>& p, uint32_t id) {
    put_be<3>(p.data() + MOT_SOURCE_ID, id);
}
template <std::size_t N>
    requires(N >= 32)
constexpr uint32_t mot_destination_id(const std::array<uint8_t, N>& p) {
    return get_be<3>(p.data() + MOT_DESTINATION_ID);
}
template <std::size_t N>
    requires(N >= 32)
constexpr void set_mot_destination_id(std::array<uint8_t, N>& p, uint32_t id) {
    put_be<3>(p.data() + MOT_DESTINATION_ID, id);
}

template <std::size_t N>
    requires(N >= 32)
constexpr void set_mot_call_control(std::array<uint8_t, N>& p, std::span<const uint8_t, 4> bytes) {
    for (std::size_t i = 0; i < 4; ++i) p[MOT_CALL_CONTROL + i] = bytes[i];
}

// The timeslot (1 or 2) a voice or data packet names in its slot byte.
constexpr int mot_timeslot(uint8_t slot_byte) { return (slot_byte & MOT_SLOT_TS2) != 0 ? 2 : 1; }

template <std::size_t N>
    requires(N >= 32)
constexpr bool mot_is_timeslot2(const std::array<uint8_t, N>& p) { return (p[MOT_SLOT] & MOT_SLOT_TS2) != 0; }

template <std::size_t N>
    requires(N >= 32)
constexpr uint16_t mot_packet_number(const std::array<uint8_t, N>& p) {
    return static_cast<uint16_t>(get_be<2>(p.data() + MOT_PACKET_NUMBER));
}
template <std::size_t N>
    requires(N >= 32)
constexpr void set_mot_packet_number(std::array<uint8_t, N>& p, uint16_t n) {
    put_be<2>(p.data() + MOT_PACKET_NUMBER, n);
}

template <std::size_t N>
    requires(N >= 32)
constexpr uint32_t mot_timestamp(const std::array<uint8_t, N>& p) {
    return get_be<4>(p.data() + MOT_TIMESTAMP);
}
template <std::size_t N>
    requires(N >= 32)
constexpr void set_mot_timestamp(std::array<uint8_t, N>& p, uint32_t t) {
    put_be<4>(p.data() + MOT_TIMESTAMP, t);
}

template <std::size_t N>
    requires(N >= 32)
constexpr uint8_t mot_packet_kind(const std::array<uint8_t, N>& p) { return p[MOT_PACKET_KIND] & 0x3F; }

// ---- header and terminator -------------------------------------------------

// Bytes 38..49: the LC, then its Reed-Solomon(12,9) parity with the mask of
// the packet's data type (RS129_MASK_VOICE_LC_HEADER, RS129_MASK_TERMINATOR_LC).
template <std::size_t N>
    requires(N >= MOT_ID_BLOCK_PARITY + 3)
constexpr void set_mot_id_block(std::array<uint8_t, N>& p, std::span<const uint8_t, 9> lc, uint8_t mask) {
    const auto coded = rs129_encode(lc, mask);
    for (std::size_t i = 0; i < coded.size(); ++i) p[MOT_ID_BLOCK + i] = coded[i];
}

// ---- bursts ----------------------------------------------------------------

template <std::size_t N>
    requires(N >= 33)
constexpr bool mot_superframe_start(const std::array<uint8_t, N>& p) {
    return (p[MOT_BURST_FLAGS] & MOT_SUPERFRAME_START) != 0;
}

// Vocoder slot k (0..2) is packet bits 264 + 50k .. 264 + 50k + 49, bit n
// being bit 7 - n % 8 of byte n / 8: 49 vocoder bits, then the bad-frame bit.
// Writing counts an entry as a one only if it holds exactly 1. k above 2 is ignored.
template <std::size_t N>
    requires(N >= MOT_VOCODER + 19)
constexpr void get_mot_vocoder_slot(const std::array<uint8_t, N>& p, unsigned k, std::span<uint8_t, 50> slot) {
    if (k > 2) return;
    spread_bits(p.data(), MOT_VOCODER_FIRST_BIT + MOT_VOCODER_SLOT_BITS * k, 50, slot.data());
}
template <std::size_t N>
    requires(N >= MOT_VOCODER + 19)
constexpr void set_mot_vocoder_slot(std::array<uint8_t, N>& p, unsigned k, std::span<const uint8_t, 50> slot) {
    if (k > 2) return;
    pack_bits(slot.data(), 50, p.data(), MOT_VOCODER_FIRST_BIT + MOT_VOCODER_SLOT_BITS * k);
}

// The 32 embedded signalling bits of bursts B..F, bytes 52..55.
template <std::size_t N>
    requires(N >= MOT_EMBEDDED + 4)
constexpr void get_mot_embedded_bits(const std::array<uint8_t, N>& p, std::span<uint8_t, 32> bits) {
    spread_bits(p.data(), MOT_EMBEDDED * 8, 32, bits.data());
}
template <std::size_t N>
    requires(N >= MOT_EMBEDDED + 4)
constexpr void set_mot_embedded_bits(std::array<uint8_t, N>& p, std::span<const uint8_t, 32> bits) {
    pack_bits(bits.data(), 32, p.data(), MOT_EMBEDDED * 8);
}

// Offset of the EMB byte: the last body byte, 65 in burst E and 56 in B, C, D, F.
constexpr std::size_t mot_emb_offset(bool burst_e) { return burst_e ? MOT_E_EMB : MOT_EMB; }

// EMB entries 0..6 (colour code, PI, LCSS) into the upper seven bits of the EMB
// byte at `at` (mot_emb_offset); its lowest bit is 0. An offset past the
// buffer is ignored.
template <std::size_t N>
    requires(N > MOT_EMB)
constexpr void set_mot_emb(std::array<uint8_t, N>& p, std::size_t at, std::span<const uint8_t, 16> emb) {
    if (at >= N) return;
    p[at] = static_cast<uint8_t>(bits_to_uint(emb.data(), 7) << 1);
}

template <std::size_t N>
    requires(N >= MOT_E_EMB + 1)
constexpr void set_mot_e_id_trailer(std::array<uint8_t, N>& p, uint32_t destination_id, uint32_t source_id) {
    put_be<3>(p.data() + MOT_E_TRAILER_DESTINATION, destination_id);
    put_be<3>(p.data() + MOT_E_TRAILER_SOURCE, source_id);
}

// ---- templates -------------------------------------------------------------

namespace voice_packet_detail {

// Opcode, fixed 02 and the slot bytes shared by every voice packet.
template <std::size_t N>
constexpr std::array<uint8_t, N> common(uint8_t slot, uint8_t phase) {
    std::array<uint8_t, N> p{};
    p[MOT_OPCODE] = OP_GROUP_VOICE;
    p[12] = 0x02;
    put_bytes(p, MOT_SLOT, {slot, 0x80, phase});
    return p;
}

template <std::size_t N>
constexpr std::array<uint8_t, N> burst(uint8_t length, uint8_t flags, uint8_t emb) {
    auto p = common<N>(MOT_SLOT_HEADER, MOT_PHASE_REPEAT);
    put_bytes(p, MOT_PACKET_KIND, {0x8A, length, flags});
    if constexpr (N == VOICE_BURST_LEN) p[MOT_EMB] = emb;
    if constexpr (N == VOICE_BURST_E_LEN) p[MOT_E_EMB] = emb;
    return p;
}

constexpr std::array<uint8_t, VOICE_HEADER_LEN> header() {
    // The phase byte is set for every header sent (first or repeated).
    auto p = common<VOICE_HEADER_LEN>(MOT_SLOT_HEADER, 0x00);
    put_bytes(p, MOT_PACKET_KIND, {0x01, 0x80, 0x00, 0x0B, 0x84, 0x0A, 0x00, 0x60});
    // 47..49 are replaced by the parity of the call's LC in every header sent.
    put_bytes(p, MOT_ID_BLOCK_PARITY, {0x02, 0xF8, 0xC5, 0x00, 0x11, 0x01, 0x36, 0x04, 0xCD});
    return p;
}

constexpr std::array<uint8_t, VOICE_TERMINATOR_LEN> terminator() {
    auto p = common<VOICE_TERMINATOR_LEN>(MOT_SLOT_TERMINATOR, MOT_PHASE_TERMINATOR);
    put_bytes(p, MOT_PACKET_KIND, {0x02, 0xC0, 0x00, 0x0A, 0x84, 0x0A, 0x00, 0x60});
    put_bytes(p, MOT_ID_BLOCK_PARITY, {0x0D, 0x7F, 0xCA, 0x00, 0x12, 0x05, 0x0C});
    return p;
}

}  // namespace voice_packet_detail

// IDs, the ID block (LC and parity), peer ID, call sequence number, call-control
// bytes, packet number, timestamp, vocoder slots, embedded bits of B..E and the trailer are filled in
// for every packet and are zero here; the rest is sent as it stands.
// The length byte 31 of a burst counts the body bytes after it.
inline constexpr std::array<uint8_t, VOICE_HEADER_LEN> Voice_zovu66 = voice_packet_detail::header();
inline constexpr std::array<uint8_t, VOICE_TERMINATOR_LEN> Voice_zovu64 = voice_packet_detail::terminator();
inline constexpr std::array<uint8_t, VOICE_BURST_A_LEN> Voice_zovu_A =
    voice_packet_detail::burst<VOICE_BURST_A_LEN>(VOICE_BURST_A_BODY - 32, 0x40, 0);
inline constexpr std::array<uint8_t, VOICE_BURST_LEN> Voice_zovu_B =
    voice_packet_detail::burst<VOICE_BURST_LEN>(VOICE_BURST_BODY - 32, 0x06, 0x12);
inline constexpr std::array<uint8_t, VOICE_BURST_LEN> Voice_zovu_C =
    voice_packet_detail::burst<VOICE_BURST_LEN>(VOICE_BURST_BODY - 32, 0x06, 0x16);
inline constexpr std::array<uint8_t, VOICE_BURST_LEN> Voice_zovu_D =
    voice_packet_detail::burst<VOICE_BURST_LEN>(VOICE_BURST_BODY - 32, 0x06, 0x16);
inline constexpr std::array<uint8_t, VOICE_BURST_E_LEN> Voice_zovu_E =
    voice_packet_detail::burst<VOICE_BURST_E_LEN>(VOICE_BURST_E_BODY - 32, 0x16, 0x14);
// F's embedded bits (00 00 00 00) and EMB byte 10 are sent unchanged.
inline constexpr std::array<uint8_t, VOICE_BURST_LEN> Voice_zovu_F =
    voice_packet_detail::burst<VOICE_BURST_LEN>(VOICE_BURST_BODY - 32, 0x06, 0x10);

}  // namespace corvane
