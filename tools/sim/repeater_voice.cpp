// SPDX-License-Identifier: GPL-2.0-or-later
#include "repeater_voice.hpp"

#include <cstdio>
#include <cstring>

#include "core/byte_order.hpp"
#include "dmr/bit_array.hpp"
#include "dmr/decode48bit.hpp"
#include "motorola/signing.hpp"
#include "motorola/voice_packet.hpp"
#include "sim_log.hpp"
#include "sim_talker_alias.hpp"

namespace corvane::sim {

namespace {

using Packet = std::array<uint8_t, MAX_VOICE_PACKET>;

// Common fields of every packet of the call.
void put_common(Packet& p, const OutgoingCall& c, uint16_t pn, uint32_t timestamp, uint32_t peer_id) {
    // These fields go over template bytes, so build_motorola_voice has to copy the template first;
    // the other way round the copy would wipe them.
    p[MOT_OPCODE] = c.spec.private_call ? OP_PRIVATE_VOICE : OP_GROUP_VOICE;
    put_be<4>(p.data() + MOT_PEER_ID, peer_id);
    p[MOT_CALL_SEQUENCE] = c.seq;
    put_be<3>(p.data() + MOT_SOURCE_ID, c.spec.src);
    put_be<3>(p.data() + MOT_DESTINATION_ID, c.spec.dst);
    std::memcpy(p.data() + MOT_CALL_CONTROL, c.ctrl, 4);
    // The bit is only cleared here, never set: a timeslot 2 call keeps the slot byte as it already
    // stands.
    if (c.spec.ts != 2) p[MOT_SLOT] = static_cast<uint8_t>(p[MOT_SLOT] & ~MOT_SLOT_TS2);
    put_be<2>(p.data() + MOT_PACKET_NUMBER, pn);
    put_be<4>(p.data() + MOT_TIMESTAMP, timestamp);
}

// Returns N, which becomes the packet's length for signing and for the final copy; N must not
// exceed MAX_VOICE_PACKET.
template <std::size_t N>
std::size_t from_template(Packet& p, const std::array<uint8_t, N>& t) {
    std::memcpy(p.data(), t.data(), N);
    return N;
}

// The letter is a burst number modulo 6, so 0 to 5 mean A to F and the default case is F. The
// choice of template also fixes the packet's length.
std::size_t burst_template(Packet& p, int letter) {
    switch (letter) {
    case 0: return from_template(p, Voice_zovu_A);
    case 1: return from_template(p, Voice_zovu_B);
    case 2: return from_template(p, Voice_zovu_C);
    case 3: return from_template(p, Voice_zovu_D);
    case 4: return from_template(p, Voice_zovu_E);
    default: return from_template(p, Voice_zovu_F);
    }
}

// Vocoder slots and, as a repeater does, the embedded link control in B..E.
void put_burst(Packet& p, const OutgoingCall& c, int n) {
    // Bursts count from 0 through the whole call: n = 8 gives letter 2, the C of the second
    // superframe.
    const int letter = n % 6;
    for (int k = 0; k < 3; ++k) {
        std::array<uint8_t, 50> slot{};
        // Only 49 of the 50 elements are filled. The last stays 0 from the initialiser; it is the
        // one read_motorola_voice takes as the bad-frame bit, so every frame goes out marked good.
        uint_to_bits(call_vocoder(c.spec, n, k), 49, slot.data());
        set_mot_vocoder_slot(p, static_cast<unsigned>(k), slot);
    }
    if (letter >= 1 && letter <= 4) set_mot_embedded_bits(p, call_embedded_lc(c.spec, letter));
    if (letter == 4) set_mot_e_id_trailer(p, c.spec.dst, c.spec.src);
}

// With a talker alias, the call as current firmware sends it: a stream a
// superframe (byte 5), and in the alias superframes the alias LC as burst E's
// LC and in B..E's embedded bits, its bytes in the ID fields.
void put_firmware_alias(Packet& p, const OutgoingCall& c, CallPosition pos) {
    const SimAlias& a = c.spec.alias;
    if (a.count == 0) return;
    // Headers use stream 0, the bursts of superframe 0 stream 1, and so on. With 3 superframes the
    // last burst has n = 17, so 17 / 6 + 1 = 3, and the terminator gets 3 as well: it stays in the
    // stream of the last superframe.
    const int stream = pos.part == CallPart::burst ? pos.n / 6 + 1 : pos.part == CallPart::terminator ? c.spec.superframes : 0;
    // Replaces the sequence number put_common has written, in headers and terminators too; the
    // steps below are for bursts alone.
    p[MOT_CALL_SEQUENCE] = firmware_sequence(a, c.seq, stream);
    if (pos.part != CallPart::burst) return;
    const int superframe = pos.n / 6, letter = pos.n % 6;
    uint32_t source = 0, destination = 0;
    // In a superframe without alias data the burst keeps the call's own IDs and the link control
    // from put_burst.
    if (!firmware_alias_ids(a, superframe, source, destination)) return;
    put_be<3>(p.data() + MOT_SOURCE_ID, source);
    put_be<3>(p.data() + MOT_DESTINATION_ID, destination);
    const FullLc& lc = superframe_lc(a, superframe, call_lc(c.spec));
    // Overwrites the embedded bits, and in burst E the LC, that put_burst filled from the call's
    // own LC, so this must run after it.
    if (letter >= 1 && letter <= 4) set_mot_embedded_bits(p, embedded_fragment(lc, letter));
    if (letter == 4) std::memcpy(p.data() + MOT_E_LC, lc.data(), lc.size());
}

char letter_of(const uint8_t* p, std::size_t len, char prev) {
    // A and E are known by length alone. The remaining bursts share one length and are told apart
    // by two bits of the EMB byte.
    if (len == VOICE_BURST_A_LEN) return 'A';
    if (len == VOICE_BURST_E_LEN) return 'E';
    if (len != VOICE_BURST_LEN) return '?';
    switch ((p[MOT_EMB] >> 1) & 3) {
    case 1: return 'B';
    // C and D carry the same value, so only the letter before decides: 1, 3, 3 after an A reads as
    // B, C, D.
    case 3: return prev == 'C' ? 'D' : 'C';
    case 0: return 'F';
    default: return '?';
    }
}

// A and E were derived from the length, so they match by construction. The check therefore bites
// on headers, terminators and bursts lettered '?', which are held to the ordinary burst length.
std::size_t expected_length(const MotVoice& v) {
    switch (v.kind) {
    case MOT_KIND_HEADER: return VOICE_HEADER_LEN;
    case MOT_KIND_TERMINATOR: return VOICE_TERMINATOR_LEN;
    default:
        if (v.letter == 'A') return VOICE_BURST_A_LEN;
        if (v.letter == 'E') return VOICE_BURST_E_LEN;
        return VOICE_BURST_LEN;
    }
}

const char* kind_word(uint8_t kind) {
    return kind == MOT_KIND_HEADER ? "voice header" : kind == MOT_KIND_TERMINATOR ? "voice terminator" : "voice burst";
}

// After F, or after a burst that could not be lettered, the cycle is expected to restart at A. The
// result is never '?', so a '?' burst always counts as a break.
char next_letter(char letter) { return letter == 'F' || letter == '?' ? 'A' : static_cast<char>(letter + 1); }

// Burst E's LC: the call's own (FLCO 0 or 3 with its IDs), a talker alias
// LC, or something else.
void hear_burst_e_lc(HeardCall& c, const MotVoice& v) {
    // The alias test comes first. The other comparison uses the IDs of this same packet, not those
    // of the call's first packet.
    if (is_talker_alias_lc(v.e_lc)) c.alias.add(v.e_lc);
    else if (v.e_lc == make_voice_lc(voice_flco(v.opcode == OP_PRIVATE_VOICE), v.dst, v.src)) ++c.e_lc_own;
    else ++c.e_lc_other;
}

void print_alias_summary(const HeardCall& c) {
    std::array<char, TALKER_ALIAS_TEXT_SIZE> text{};
    c.alias.text(text);
    log_note("call %u burst E LCs: %d the call's own, %d talker alias, %d other; talker alias \"%s\"", c.first.seq,
             c.e_lc_own, c.alias.lcs, c.e_lc_other, text.data());
}

void print_summary(HeardCall& c) {
    print_alias_summary(c);
    // A copy, because percentile sorts in place and gaps_ms holds the gaps in order of arrival.
    // Its size must match that of gaps_ms.
    double sorted[4096];
    std::memcpy(sorted, c.gaps_ms.data(), sizeof(double) * static_cast<std::size_t>(c.gap_count));
    const double p50 = percentile(sorted, c.gap_count, 50);
    const double p99 = percentile(sorted, c.gap_count, 99);
    // Minimum and maximum rely on the percentile calls above having sorted the copy. A call of one
    // packet has no gaps and shows 0 for all four figures.
    const double lo = c.gap_count > 0 ? sorted[0] : 0, hi = c.gap_count > 0 ? sorted[c.gap_count - 1] : 0;
    const MotVoice& f = c.first;
    log_note("call %u heard: %s %u -> %u from peer %u, ts%d, call-control %02x%02x%02x%02x (%s), call number %s, "
             "headers %d DD + %d 5D, %d bursts (%d out of the A..F cycle), %d terminator%s, packets %u..%u "
             "(%d skips), timestamps %u..%u (%d steps not 480), %d bad-frame bits, %d wrong lengths, "
             "ID blocks %d of %d naming the call, "
             "spacing ms min %.3f p50 %.3f p99 %.3f max %.3f, %d gaps over 90 ms, %d out of order, %d stand-ins, "
             "first a %s, last a %s",
             f.seq, f.opcode == 0x81 ? "private" : "group", f.src, f.dst, f.peer, (f.slot & MOT_SLOT_TS2) ? 2 : 1,
             f.ctrl[0], f.ctrl[1], f.ctrl[2], f.ctrl[3], c.one_ctrl ? "one set" : "CHANGED", c.one_seq ? "fixed" : "CHANGED",
             c.first_headers, c.repeat_headers, c.bursts, c.cycle_breaks, c.terminators, c.terminators == 1 ? "" : "s",
             c.first_packet, c.last_packet, c.packet_gaps, c.first_timestamp, c.last_timestamp, c.timestamp_breaks,
             c.bad_frames, c.wrong_lengths, c.id_blocks_matching, c.id_blocks, lo, p50, p99, hi, c.long_gaps,
             c.out_of_order, c.stand_ins, kind_word(f.kind), kind_word(c.last_kind));
    // Marks the call as reported: close_heard_call will not print it again, and the next packet
    // heard opens a new one.
    c.open = false;
}

}  // namespace

std::size_t build_motorola_voice(std::span<uint8_t, MAX_VOICE_PACKET> out, const OutgoingCall& c, CallPosition pos,
                                 uint16_t packet_number, uint32_t timestamp, uint32_t peer_id, const uint8_t* key) {
    Packet p{};
    std::size_t len = 0;
    switch (pos.part) {
    case CallPart::header:
        len = from_template(p, Voice_zovu66);
        // Only header 0 carries the first-header phase, which hear_voice takes as the start of a
        // call; later headers are marked as repeats and stay within it.
        p[MOT_PHASE] = pos.n == 0 ? MOT_PHASE_FIRST_HEADER : MOT_PHASE_REPEAT;
        // The mask depends on the packet kind and has to match the one read_motorola_voice checks
        // with, or the parity fails.
        set_mot_id_block(p, call_lc(c.spec), RS129_MASK_VOICE_LC_HEADER);
        break;
    case CallPart::burst:
        len = burst_template(p, pos.n % 6);
        put_burst(p, c, pos.n);
        break;
    case CallPart::terminator:
        len = from_template(p, Voice_zovu64);
        set_mot_id_block(p, call_lc(c.spec), RS129_MASK_TERMINATOR_LC);
        break;
    // A sync frame has no Motorola packet: the result is 0 and out is left untouched.
    default: return 0;
    }
    put_common(p, c, packet_number, timestamp, peer_id);
    put_firmware_alias(p, c, pos);
    // Signing comes last, since a byte changed afterwards would no longer agree with the
    // signature. The trailer itself is left out of the signed length.
    sign_packet(p.data(), static_cast<unsigned>(len - TRAILER_LEN), key);
    std::memcpy(out.data(), p.data(), len);
    return len;
}

bool read_motorola_voice(const uint8_t* p, std::size_t len, char prev_letter, MotVoice& v) {
    // The common fields below are read without further length checks. After this return v is
    // unchanged; a later false leaves it partly filled.
    if (len < 32) return false;
    v = MotVoice{};
    v.opcode = p[MOT_OPCODE];
    v.peer = get_be<4>(p + MOT_PEER_ID);
    v.seq = p[MOT_CALL_SEQUENCE];
    v.src = get_be<3>(p + MOT_SOURCE_ID);
    v.dst = get_be<3>(p + MOT_DESTINATION_ID);
    std::memcpy(v.ctrl, p + MOT_CALL_CONTROL, 4);
    v.slot = p[MOT_SLOT];
    v.phase = p[MOT_PHASE];
    v.packet = static_cast<uint16_t>(get_be<2>(p + MOT_PACKET_NUMBER));
    v.timestamp = get_be<4>(p + MOT_TIMESTAMP);
    // Only the low six bits give the kind; the upper two are ignored.
    v.kind = p[MOT_PACKET_KIND] & 0x3F;
    if (v.kind == MOT_KIND_HEADER || v.kind == MOT_KIND_TERMINATOR) {
        if (len < MOT_ID_BLOCK_PARITY + 3) return false;
        // Nine LC bytes followed by three parity bytes. Bad parity does not fail the read, it only
        // leaves lc_ok false, so the packet is still counted and described.
        std::array<uint8_t, 12> block{};
        std::memcpy(block.data(), p + MOT_ID_BLOCK, block.size());
        std::memcpy(v.lc.data(), block.data(), v.lc.size());
        v.lc_ok = rs129_check(block, v.kind == MOT_KIND_HEADER ? RS129_MASK_VOICE_LC_HEADER : RS129_MASK_TERMINATOR_LC) == 1;
    }
    // Headers and terminators are complete here, and an unknown kind is accepted with just its
    // common fields set.
    if (v.kind != MOT_KIND_BURST) return true;
    v.letter = letter_of(p, len, prev_letter);
    if (len < VOICE_BURST_A_LEN) return false;
    for (int k = 0; k < 3; ++k) {
        uint8_t slot[50];
        spread_bits(p, MOT_VOCODER_FIRST_BIT + MOT_VOCODER_SLOT_BITS * static_cast<unsigned>(k), 50, slot);
        // The first 49 bits are the frame, the 50th its bad-frame flag, the same layout put_burst
        // writes.
        v.vocoder[k] = bits_to_uint(slot, 49);
        v.bad[k] = slot[49];
    }
    if (len >= VOICE_BURST_LEN) v.embedded = get_be<4>(p + MOT_EMBEDDED);
    // The EMB byte sits elsewhere in burst E than in the ordinary bursts; with any other length
    // emb stays 0.
    if (len == VOICE_BURST_LEN) v.emb = p[MOT_EMB];
    if (len == VOICE_BURST_E_LEN) v.emb = p[MOT_E_EMB];
    if (len == VOICE_BURST_E_LEN) std::memcpy(v.e_lc.data(), p + MOT_E_LC, v.e_lc.size());
    return true;
}

void describe_motorola_voice(const MotVoice& v, char* out, std::size_t capacity) {
    // Appends, so out must already hold a terminated string, even if an empty one.
    const std::size_t used = std::strlen(out);
    char* at = out + used;
    const std::size_t room = capacity - used;
    int n = std::snprintf(at, room, ", %s", kind_word(v.kind));
    if (v.kind == MOT_KIND_BURST) n += std::snprintf(at + n, room - static_cast<std::size_t>(n), " %c", v.letter);
    n += std::snprintf(at + n, room - static_cast<std::size_t>(n),
                       ", call %u, %s %u -> %u, ts%d, phase %02x, packet %u, timestamp %u, call-control %02x%02x%02x%02x",
                       v.seq, v.opcode == 0x81 ? "private" : "group", v.src, v.dst, (v.slot & MOT_SLOT_TS2) ? 2 : 1,
                       v.phase, v.packet, v.timestamp, v.ctrl[0], v.ctrl[1], v.ctrl[2], v.ctrl[3]);
    if (v.kind != MOT_KIND_BURST)
        std::snprintf(at + n, room - static_cast<std::size_t>(n), ", ID block FLCO %u FID %u options %u %u -> %u, parity %s",
                      lc_flco(v.lc), lc_feature_set_id(v.lc), lc_service_options(v.lc), lc_source_id(v.lc),
                      lc_destination_id(v.lc), v.lc_ok ? "checks" : "BAD");
    if (v.kind == MOT_KIND_BURST)
        std::snprintf(at + n, room - static_cast<std::size_t>(n),
                      ", vocoder %013llx/%013llx/%013llx, bad-frame %u/%u/%u, embedded %08x, EMB %02x",
                      static_cast<unsigned long long>(v.vocoder[0]), static_cast<unsigned long long>(v.vocoder[1]),
                      static_cast<unsigned long long>(v.vocoder[2]), v.bad[0], v.bad[1], v.bad[2], v.embedded, v.emb);
}

void hear_voice(HeardCall& c, const MotVoice& v, std::size_t len, double t) {
    const bool starts = v.kind == MOT_KIND_HEADER && v.phase == MOT_PHASE_FIRST_HEADER;
    // A repeated header does not end the open call, but a first header does, even with the same
    // sequence number, as does any packet with another number. The old call must be printed before
    // its figures are reset below.
    if (c.open && (starts || v.seq != c.first.seq)) print_summary(c);
    if (!c.open) {
        c = HeardCall{};
        c.open = true;
        c.first = v;
        c.first_packet = v.packet;
        c.first_timestamp = v.timestamp;
    } else {
        // n packets give n - 1 gaps. Once 4096 are stored the count stays there and each newer gap
        // replaces the last entry.
        c.gaps_ms[static_cast<std::size_t>(c.gap_count < 4096 ? c.gap_count++ : 4095)] = (t - c.last_t) * 1000;
        if (v.timestamp != c.last_timestamp + 480) ++c.timestamp_breaks;
        // The cast makes the counter wrap: after 65535 the expected number is 0, not 65536.
        if (v.packet != static_cast<uint16_t>(c.last_packet + 1)) ++c.packet_gaps;
        // The signed 16-bit distance tells ahead from behind across the wrap: 65535 to 0 is +1, 10
        // to 7 is -3, and a repeated number is 0 and counts too.
        if (static_cast<int16_t>(static_cast<uint16_t>(v.packet - c.last_packet)) <= 0) ++c.out_of_order;
        if ((t - c.last_t) * 1000 > 90) ++c.long_gaps;
    }
    // The latest packet becomes the reference even when it came late. Numbers 5, 7, 6, 8 thus give
    // three skips and one out of order.
    c.last_t = t;
    c.last_kind = v.kind;
    c.last_packet = v.packet;
    c.last_timestamp = v.timestamp;
    c.one_seq = c.one_seq && v.seq == c.first.seq;
    c.one_ctrl = c.one_ctrl && std::memcmp(v.ctrl, c.first.ctrl, 4) == 0;
    if (len != expected_length(v)) ++c.wrong_lengths;
    if (v.kind == MOT_KIND_HEADER || v.kind == MOT_KIND_TERMINATOR) {
        ++c.id_blocks;
        // A block matches only if its parity is good, its feature set and options are 0, and its
        // FLCO and IDs agree with the opcode and ID fields of the same packet.
        if (v.lc_ok && lc_flco(v.lc) == voice_flco(v.opcode == OP_PRIVATE_VOICE) && lc_feature_set_id(v.lc) == 0 &&
            lc_service_options(v.lc) == 0 && lc_source_id(v.lc) == v.src && lc_destination_id(v.lc) == v.dst)
            ++c.id_blocks_matching;
    }
    if (v.kind == MOT_KIND_HEADER) {
        ++(v.phase == MOT_PHASE_FIRST_HEADER ? c.first_headers : c.repeat_headers);
        // Makes A the letter expected after any header.
        c.last_letter = 'F';
    } else if (v.kind == MOT_KIND_BURST) {
        ++c.bursts;
        if (v.letter != next_letter(c.last_letter)) ++c.cycle_breaks;
        // Following the letter actually heard keeps one loss from being counted repeatedly: in A,
        // C, D only the C is a break.
        c.last_letter = v.letter;
        c.bad_frames += v.bad[0] + v.bad[1] + v.bad[2];
        if (v.bad[0] + v.bad[1] + v.bad[2] == 3) ++c.stand_ins;
        if (v.letter == 'E') hear_burst_e_lc(c, v);
    } else if (v.kind == MOT_KIND_TERMINATOR) {
        ++c.terminators;
        // Prints at once, so a second terminator of the same call is heard as a new call of one
        // packet, with its own summary.
        print_summary(c);
    }
}

void close_heard_call(HeardCall& c) {
    if (c.open) print_summary(c);
}

}  // namespace corvane::sim
