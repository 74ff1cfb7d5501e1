// SPDX-License-Identifier: GPL-2.0-or-later
#include "master_voice.hpp"

#include <cstdio>
#include <cstring>

#include "core/byte_order.hpp"
#include "dmr/AMBEplus2_33.hpp"
#include "dmr/bit_array.hpp"
#include "dmr/decode48bit.hpp"
#include "dmr/lc_burst.hpp"
#include "master/voice_frame.hpp"
#include "sim_log.hpp"

namespace corvane::sim {

namespace {

// Frame position of sequence bit n of a 72-bit FEC frame (4 x 18 interleave):
// A codeword bits 23..0 are sequence bits 0..23, the whitened B codeword bits 22..0 are 24..46.
constexpr unsigned fec_position(unsigned n) { return 4 * (n % 18) + n / 18; }

// Damages a coded frame on purpose by inverting the first a bits of codeword A and the first b of
// codeword B. The spec counts bursts and frames from 1, burst and slot count from 0. With a = 1
// and b = 1, sequence bits 0 and 24 are hit, at positions 0 and 4 * 6 + 1 = 25. Beyond 24 for a or
// 23 for b, the flips would run out of their codeword.
void flip(const CallSpec& s, int burst, int slot, std::span<uint8_t, 72> fec) {
    for (int i = 0; i < s.flip_count; ++i) {
        const BitFlips& f = s.flips[i];
        if (f.burst != burst + 1 || f.frame != slot + 1) continue;
        for (int k = 0; k < f.a; ++k) fec[fec_position(static_cast<unsigned>(k))] ^= 1u;
        for (int k = 0; k < f.b; ++k) fec[fec_position(24u + static_cast<unsigned>(k))] ^= 1u;
    }
}

void put_ids(VoiceFrame& f, const OutgoingCall& c, uint16_t pn) {
    set_frame_packet_number(f, pn);
    set_frame_destination_id(f, c.spec.dst);
    set_frame_source_id(f, c.spec.src);
    // Only a private call writes this field; a group call keeps what the template has.
    if (c.spec.private_call) set_frame_call_type(f, CALL_TYPE_PRIVATE);
    // The timeslot is the low half of the byte; the high half is kept from the template.
    f[FRAME_SLOT] = static_cast<uint8_t>((f[FRAME_SLOT] & 0xF0) | (c.spec.ts & 0x0F));
}

void put_burst(VoiceFrame& f, const OutgoingCall& c, int n) {
    const int letter = n % 6;
    std::array<uint8_t, 264> bits{};
    payload_to_burst_bits(f, bits);
    for (int k = 0; k < 3; ++k) {
        uint8_t in49[49];
        std::array<uint8_t, 72> fec{};
        uint_to_bits(call_vocoder(c.spec, n, k), 49, in49);
        codiere_AMBEplus2_33(fec.data(), AMBE_ORDER_PLAIN, in49);
        flip(c.spec, n, k, fec);
        put_vocoder_fec_frame(bits, static_cast<unsigned>(k), fec);
    }
    // With a talker alias, its LCs in every other superframe's embedded LC.
    if (letter >= 1 && letter <= 4)
        put_embedded_bits(bits, embedded_fragment(superframe_lc(c.spec.alias, n / 6, call_lc(c.spec)), letter));
    burst_bits_to_payload(bits, f);
}

// Sync and end frames are known by the frame type alone; the burst type is looked at only in voice
// frames. Burst index 3 gives 'C', and an index of 0 or less gives '?'.
char kind_of(uint8_t frame_type, uint8_t burst_type) {
    if (frame_type == FRAME_TYPE_SYNC) return 'S';
    if (frame_type == FRAME_TYPE_END) return 'T';
    if (frame_type != FRAME_TYPE_VOICE) return '?';
    if (burst_type == BURST_TYPE_HEADER) return 'H';
    const int i = burst_index_of(burst_type);
    return i > 0 ? static_cast<char>('A' + i - 1) : '?';
}

const char* kind_name(char kind) {
    switch (kind) {
    case 'S': return "sync frame";
    case 'H': return "header frame";
    case 'T': return "terminator frame";
    case '?': return "voice frame of unknown type";
    default: return "burst";
    }
}

// The reverse of put_burst: it takes out the three vocoder frames with their error counts, then
// the middle field, and feeds any LC fragment to the collector. The LC fields are filled only by
// the burst that completes the LC.
void read_burst(const uint8_t* p, EmbeddedLcCollector& lc, MasterFrame& f) {
    VoiceFrame frame{};
    std::memcpy(frame.data(), p, MASTER_FRAME_LEN);
    std::array<uint8_t, 264> bits{};
    payload_to_burst_bits(frame, bits);
    for (unsigned k = 0; k < 3; ++k) {
        std::array<uint8_t, 72> fec{};
        uint8_t out49[49] = {};
        get_vocoder_fec_frame(bits, k, fec);
        decodiere_AMBEplus2_33(fec.data(), &f.err_a[k], &f.err_b[k], AMBE_ORDER_PLAIN, out49);
        f.vocoder[k] = bits_to_uint(out49, 49);
    }
    // Burst A has the sync pattern in the middle in DMR, so there is no EMB to decode.
    if (f.kind == 'A') return;
    std::array<uint8_t, 48> field{};
    uint8_t emb[16] = {};
    get_middle_field(bits, field);
    f.lcss = EMBdecode(field.data(), emb);
    // A negative result means that the EMB did not decode, so the fragment is not used. F's EMB is
    // read for the log, but F brings no LC fragment.
    if (f.lcss < 0 || f.kind == 'F') return;
    uint8_t ctrl[3] = {}, dst[3] = {}, src[3] = {};
    // Skips the first 8 of the 48 middle bits, which are half of the EMB; the fragment follows
    // them. Any result but 1 leaves the LC undecoded for this burst.
    if (addData(lc, field.data() + 8, f.lcss, ctrl, dst, src) != 1) return;
    f.lc_decoded = true;
    f.lc_ctrl = get_be<3>(ctrl);
    f.lc_dst = get_be<3>(dst);
    f.lc_src = get_be<3>(src);
}

void read_sync_lc(const uint8_t* p, MasterFrame& f) {
    f.lc_ok = true;
    for (std::size_t i = 0; i < FRAME_PAYLOAD_LEN; ++i) {
        const uint8_t b = p[FRAME_PAYLOAD + i];
        // The LC bytes lie at even payload offsets: 0 goes to lc[0], 2 to lc[1]. Odd offsets and
        // all those past the end of the LC must be zero, or lc_ok turns false for good.
        if (i % 2 == 0 && i / 2 < f.lc.size()) f.lc[i / 2] = b;
        else f.lc_ok = f.lc_ok && b == 0;
    }
}

void read_lc_burst(const uint8_t* p, MasterFrame& f) {
    VoiceFrame frame{};
    std::memcpy(frame.data(), p, MASTER_FRAME_LEN);
    std::array<uint8_t, 33> burst{};
    frame_to_burst(frame, burst);
    uint8_t colour_code = 0;
    // The burst must decode, carry the template's colour code and have the data type that fits its
    // kind, so a header frame holding a terminator LC is reported as broken.
    f.lc_ok = decode_lc_burst(burst, f.lc, colour_code, f.lc_data_type) == 1 && colour_code == TEMPLATE_COLOUR_CODE &&
              f.lc_data_type == (f.kind == 'H' ? DATA_TYPE_VOICE_LC_HEADER : DATA_TYPE_TERMINATOR_LC);
}

// The LC names the call the frame's header fields describe.
bool lc_names_call(const MasterFrame& f) {
    // lc_ok comes first, so a damaged LC does not count even if its IDs happen to match.
    return f.lc_ok && lc_flco(f.lc) == voice_flco(f.call_type == CALL_TYPE_PRIVATE) && lc_feature_set_id(f.lc) == 0 &&
           lc_service_options(f.lc) == 0 && lc_destination_id(f.lc) == f.dst && lc_source_id(f.lc) == f.src;
}

char next_letter(char letter) { return letter == 'F' ? 'A' : static_cast<char>(letter + 1); }

// An embedded LC decoded: a talker alias LC, or a voice call's naming other
// IDs than the call's (the fault of a converter that trusts every packet's).
void hear_embedded_lc(ReceivedCall& c, const MasterFrame& f) {
    FullLc lc{};
    put_be<3>(lc.data(), f.lc_ctrl);
    put_be<3>(lc.data() + LC_DESTINATION, f.lc_dst);
    put_be<3>(lc.data() + LC_SOURCE, f.lc_src);
    if (is_talker_alias_lc(lc)) c.alias.add(lc);
    else if (f.lc_src != c.first.src || f.lc_dst != c.first.dst) ++c.lc_other_ids;
}

void print_alias_summary(const ReceivedCall& c) {
    std::array<char, TALKER_ALIAS_TEXT_SIZE> text{};
    c.alias.text(text);
    log_note("call received %u -> %u: embedded LC %d talker alias, %d naming other IDs; talker alias \"%s\"",
             c.first.src, c.first.dst, c.alias.lcs, c.lc_other_ids, text.data());
}

void print_summary(ReceivedCall& c) {
    print_alias_summary(c);
    const MasterFrame& f = c.first;
    log_note("call received: %s %u -> %u, ts%d, sync %d, headers %d, %d bursts (%d out of the A..F cycle), "
             "%d terminator%s, packets %u..%u, %d vocoder frames, %d bit errors corrected, %d uncorrectable, "
             "embedded LC %d decoded (%d naming %u -> %u), full LC %d of %d naming the call, call type %s",
             f.call_type == CALL_TYPE_PRIVATE ? "private" : "group", f.src, f.dst, f.slot, c.syncs, c.headers,
             c.bursts, c.cycle_breaks, c.terminators, c.terminators == 1 ? "" : "s", c.first_packet, c.last_packet,
             c.vocoder_frames, c.bit_errors, c.uncorrectable, c.lc_blocks, c.lc_matching, f.src, f.dst,
             c.full_lc_matching, c.full_lc, c.call_type_changes == 0 ? "the same in every frame" : "CHANGED");
    c.open = false;
}

}  // namespace

void build_master_frame(std::span<uint8_t, MASTER_FRAME_LEN> out, const OutgoingCall& c, CallPosition pos,
                        uint16_t packet_number) {
    // Works on a copy, so the shared templates stay as they are for the next frame. The template
    // gives the fixed bytes, the second switch puts in the LC or the voice, and put_ids then sets
    // number, IDs and slot for each kind of frame.
    VoiceFrame f{};
    switch (pos.part) {
    case CallPart::sync: f = sync_hyt; break;
    case CallPart::header: f = start_hyt; break;
    case CallPart::terminator: f = ende_hyt; break;
    default: f = *voice_burst_templates[static_cast<std::size_t>(pos.n % 6)]; break;
    }
    const FullLc lc = call_lc(c.spec);
    switch (pos.part) {
    case CallPart::sync: set_frame_sync_lc(f, lc); break;
    case CallPart::header: set_frame_lc_burst(f, lc, DATA_TYPE_VOICE_LC_HEADER); break;
    case CallPart::terminator: set_frame_lc_burst(f, lc, DATA_TYPE_TERMINATOR_LC); break;
    default: put_burst(f, c, pos.n); break;
    }
    put_ids(f, c, packet_number);
    std::memcpy(out.data(), f.data(), MASTER_FRAME_LEN);
}

void read_master_frame(const uint8_t* p, EmbeddedLcCollector& lc, MasterFrame& f) {
    // Clears what an earlier frame left, so fields that this kind does not fill keep their
    // defaults.
    f = MasterFrame{};
    f.frame_type = p[FRAME_TYPE] & 0x0F;
    f.burst_type = p[FRAME_BURST_TYPE + 1];
    f.kind = kind_of(f.frame_type, f.burst_type);
    f.packet = static_cast<uint16_t>(get_le<2>(p + FRAME_PACKET_NUMBER));
    f.call_type = p[FRAME_CALL_TYPE];
    f.slot = p[FRAME_SLOT] & 0x0F;
    f.dst = get_le<3>(p + FRAME_DESTINATION_ID);
    f.src = get_le<3>(p + FRAME_SOURCE_ID);
    // The kinds exclude each other, so one reader runs at most; for '?' only the header fields are
    // filled.
    if (f.kind == 'S') read_sync_lc(p, f);
    if (f.kind == 'H' || f.kind == 'T') read_lc_burst(p, f);
    if (f.kind >= 'A' && f.kind <= 'F') read_burst(p, lc, f);
}

void describe_master_frame(const MasterFrame& f, char* out, std::size_t capacity) {
    int n = std::snprintf(out, capacity, "%s", kind_name(f.kind));
    // n grows by the length each piece would have needed and so can pass the capacity; room() is
    // then 0 and the later pieces write nothing.
    const auto room = [&] { return capacity > static_cast<std::size_t>(n) ? capacity - static_cast<std::size_t>(n) : 0; };
    if (f.kind >= 'A' && f.kind <= 'F') n += std::snprintf(out + n, room(), " %c", f.kind);
    n += std::snprintf(out + n, room(), ", packet %u, %s %u -> %u, ts%u, call type %u", f.packet,
                       f.call_type == CALL_TYPE_PRIVATE ? "private" : "group", f.src, f.dst, f.slot, f.call_type);
    if (f.kind == 'S' || f.kind == 'H' || f.kind == 'T') {
        n += std::snprintf(out + n, room(), ", LC FLCO %u FID %u options %u %u -> %u", lc_flco(f.lc),
                           lc_feature_set_id(f.lc), lc_service_options(f.lc), lc_source_id(f.lc), lc_destination_id(f.lc));
        if (f.kind != 'S') n += std::snprintf(out + n, room(), " data type %u", f.lc_data_type);
        std::snprintf(out + n, room(), "%s", f.lc_ok ? " (checks)" : " (BROKEN)");
        return;
    }
    if (f.kind < 'A' || f.kind > 'F') return;
    n += std::snprintf(out + n, room(), ", vocoder %013llx/%013llx/%013llx, errors %u+%u/%u+%u/%u+%u",
                       static_cast<unsigned long long>(f.vocoder[0]), static_cast<unsigned long long>(f.vocoder[1]),
                       static_cast<unsigned long long>(f.vocoder[2]), f.err_a[0], f.err_b[0], f.err_a[1], f.err_b[1],
                       f.err_a[2], f.err_b[2]);
    if (f.lcss >= 0) n += std::snprintf(out + n, room(), ", EMB LCSS %d", f.lcss);
    // Other negative values print nothing here.
    if (f.lcss == -1) n += std::snprintf(out + n, room(), ", EMB INVALID");
    if (f.lc_decoded)
        std::snprintf(out + n, room(), ", embedded LC %u -> %u (control %06x)", f.lc_src, f.lc_dst, f.lc_ctrl);
}

void describe_sent_frame(const OutgoingCall& c, CallPosition pos, uint16_t pn, char* out, std::size_t capacity) {
    // Uses the same letters as kind_of, so sent and received frames read alike in the log.
    const char kind = pos.part == CallPart::sync ? 'S' : pos.part == CallPart::header ? 'H' : pos.part == CallPart::terminator ? 'T' : static_cast<char>('A' + pos.n % 6);
    int n = std::snprintf(out, capacity, "%s", kind_name(kind));
    const auto room = [&] { return capacity > static_cast<std::size_t>(n) ? capacity - static_cast<std::size_t>(n) : 0; };
    if (pos.part == CallPart::burst) n += std::snprintf(out + n, room(), " %c", kind);
    n += std::snprintf(out + n, room(), ", packet %u, %s %u -> %u, ts%d", pn, c.spec.private_call ? "private" : "group",
                       c.spec.src, c.spec.dst, c.spec.ts);
    if (pos.part != CallPart::burst) return;
    // These are the values before encoding, so bits flipped on purpose do not show in them; the
    // loop below names the flips.
    n += std::snprintf(out + n, room(), ", vocoder %013llx/%013llx/%013llx",
                       static_cast<unsigned long long>(call_vocoder(c.spec, pos.n, 0)),
                       static_cast<unsigned long long>(call_vocoder(c.spec, pos.n, 1)),
                       static_cast<unsigned long long>(call_vocoder(c.spec, pos.n, 2)));
    for (int i = 0; i < c.spec.flip_count; ++i) {
        const BitFlips& f = c.spec.flips[i];
        if (f.burst == pos.n + 1)
            n += std::snprintf(out + n, room(), ", frame %d sent with %d+%d flipped bits", f.frame, f.a, f.b);
    }
}

void receive_frame(ReceivedCall& c, const MasterFrame& f) {
    const bool starts = f.kind == 'S' || f.kind == 'H';
    if (c.open && starts && (c.bursts > 0 || f.src != c.first.src || f.kind == 'S')) print_summary(c);
    if (c.open && f.src != c.first.src) print_summary(c);
    if (!c.open) {
        if (f.kind == '?') return;
        c = ReceivedCall{};
        c.open = true;
        c.first = f;
        c.first_packet = f.packet;
    }
    c.last_packet = f.packet;
    if (f.call_type != c.first.call_type) ++c.call_type_changes;
    if (f.kind == 'S' || f.kind == 'H' || f.kind == 'T') {
        ++c.full_lc;
        if (lc_names_call(f)) ++c.full_lc_matching;
    }
    switch (f.kind) {
    case 'S': ++c.syncs; c.last = 'F'; break;
    case 'H': ++c.headers; c.last = 'F'; break;
    case 'T': ++c.terminators; print_summary(c); return;
    case '?': return;
    default:
        ++c.bursts;
        if (f.kind != next_letter(c.last)) ++c.cycle_breaks;
        c.last = f.kind;
        for (int k = 0; k < 3; ++k) {
            ++c.vocoder_frames;
            if (f.err_a[k] > 3) ++c.uncorrectable;
            else c.bit_errors += f.err_a[k] + f.err_b[k];
        }
        if (f.lc_decoded) {
            ++c.lc_blocks;
            if (f.lc_src == c.first.src && f.lc_dst == c.first.dst) ++c.lc_matching;
            hear_embedded_lc(c, f);
        }
    }
}

void close_received_call(ReceivedCall& c) {
    // Does nothing without an open call, so it can be called for each slot at a restart and at the
    // end.
    if (c.open) print_summary(c);
}

}  // namespace corvane::sim
