// SPDX-License-Identifier: GPL-2.0-or-later
#include "bridge/network_converter.hpp"

#include <algorithm>
#include <cstdio>

#include "bridge/network_alias.hpp"
#include "bridge/slot_tag.hpp"

#include "dmr/AMBEplus2_33.hpp"
#include "dmr/bit_array.hpp"
#include "dmr/emb.hpp"
#include "dmr/embedded_lc.hpp"
#include "dmr/full_lc.hpp"
#include "motorola/opcodes.hpp"

namespace corvane {

namespace {

struct BurstTemplate {
    const uint8_t* bytes;
    std::size_t body;
};

constexpr std::array<BurstTemplate, 6> kBurstTemplates = {{
    {Voice_zovu_A.data(), VOICE_BURST_A_BODY},
    {Voice_zovu_B.data(), VOICE_BURST_BODY},
    {Voice_zovu_C.data(), VOICE_BURST_BODY},
    {Voice_zovu_D.data(), VOICE_BURST_BODY},
    {Voice_zovu_E.data(), VOICE_BURST_E_BODY},
    {Voice_zovu_F.data(), VOICE_BURST_BODY},
}};

constexpr int kBurstE = 5;
constexpr unsigned kEmbInfoBits = 7;  // colour code, PI, LCSS

bool carries_embedded_lc(int k) { return k >= 2 && k <= kBurstE; }  // B..E; F keeps the template's

uint32_t id_of(const std::array<uint8_t, 3>& be) { return get_be<3>(be.data()); }

// The body of the packet being built, bit by bit (8 entries per byte, most significant first).
using BodyBits = std::array<uint8_t, V2M_VOICE_BITS>;

// A valid EMB updates the embedded bits and feeds the collector; an invalid
// one still passes its own EMB bits on, with the last valid embedded bits.
// True when this fragment closed a block that decoded.
bool embedded_signalling(NetworkConverter& s, std::span<const uint8_t, 264> burst, std::size_t body_len,
                         FrameStamp& stamp, BodyBits& bits) {
    bool closed = false;
    std::array<uint8_t, 48> field{};
    std::array<uint8_t, 16> emb{};
    get_middle_field(burst, field);
    const int lcss = EMBdecode(field.data(), emb.data());
    if (lcss >= 0) {
        std::copy_n(emb.begin(), s.emb_colour_code.size(), s.emb_colour_code.begin());
        std::copy_n(field.begin() + 8, 32, s.embedded.begin());
        std::array<uint8_t, 3> ctrl{}, dest{}, src{};
        closed = addData(s.lc_collector, s.embedded.data(), lcss, ctrl.data(), dest.data(), src.data()) == 1;
        if (closed && !s.lc_logged) {
            std::printf("%s EMB-Hardbits: CC:%d%d%d%d PI:%d LCSS:%d%d%s\r\n", stamp.get(), emb[0], emb[1], emb[2],
                        emb[3], emb[4], emb[5], emb[6], slot_tag(s.slot));
            std::printf("%s EMB-Decode Slot:%d DestID:%d SrcID:%d\r\n", stamp.get(), s.slot,
                        static_cast<int>(id_of(dest)), static_cast<int>(id_of(src)));
            s.lc_logged = true;
        }
    }
    std::copy(s.embedded.begin(), s.embedded.end(), bits.begin() + V2M_EMBEDDED_FIRST_BIT);
    // The EMB byte is the last body byte; its lowest bit stays 0.
    std::copy_n(emb.begin(), kEmbInfoBits, bits.begin() + 8 * (body_len - 1));
    return closed;
}

bool beyond_repair(uint8_t errors_a, uint8_t errors_b) { return errors_a > 3 || (errors_a > 1 && errors_b > 2); }

// A silent frame marked bad, in place of one the FEC could not repair.
void replace_vocoder_frame(std::array<uint8_t, MOT_VOCODER_SLOT_BITS>& slot) {
    std::fill(slot.begin(), slot.begin() + 4, 1);
    std::fill(slot.begin() + 4, slot.begin() + 49, 0);
    slot[49] = 1;
}

void vocoder_frames(const NetworkConverter& s, std::span<const uint8_t, 264> burst, CallTally& tally, BodyBits& bits) {
    int errors = 0;
    for (unsigned n = 0; n < 3; ++n) {
        std::array<uint8_t, 72> fec{};
        std::array<uint8_t, MOT_VOCODER_SLOT_BITS> slot{};
        get_vocoder_fec_frame(burst, n, fec);
        uint8_t errors_a = 0;
        uint8_t errors_b = 0;
        decodiere_AMBEplus2_33(fec.data(), &errors_a, &errors_b, AMBE_ORDER_PLAIN, slot.data());
        errors += errors_a + errors_b;
        slot[49] = 0;
        if (errors_a + errors_b > 0 && !beyond_repair(errors_a, errors_b)) ++tally.corrected;
        if (beyond_repair(errors_a, errors_b)) {
            ++tally.replaced;
            std::printf("AMBE %u, Err_A = %d Err_B = %d%s\r\n", n + 1, errors_a, errors_b, slot_tag(s.slot));
            replace_vocoder_frame(slot);
        }
        std::copy(slot.begin(), slot.end(), bits.begin() + MOT_VOCODER_FIRST_BIT + MOT_VOCODER_SLOT_BITS * n);
    }
    if (errors > 0) std::printf("BER : %f%%%s\r\n", errors * 100.0 / V2M_BER_BITS, slot_tag(s.slot));
}

// The LC the repeater gets in the ID block of headers and terminators.
FullLc call_lc(const MasterFrameFields& f) {
    return make_voice_lc(voice_flco(f.opcode == OP_PRIVATE_VOICE), f.destination_id, f.source_id);
}

constexpr unsigned kFlctrlModulus = 255;

// LCSS of the embedded fragment each burst B..E carries: first, continuation, continuation, last.
constexpr std::array<uint8_t, 4> kFragmentLcss = {1, 3, 3, 2};

}  // namespace

// The frames a Ferr gap stands for, for the call's lost count. A counter of
// byte 4 alone steps 255 -> 1 when its 0 is lost: read within 0..255 that is
// one frame, not 65,281. A jump of 1000 or more is a new numbering, not a loss.
static uint32_t frames_skipped(uint16_t last, uint16_t number) {
    const uint16_t gap = static_cast<uint16_t>(number - last - 1);
    if (gap < 1000) return gap;
    if (last <= 0xFF && number <= 0xFF) return static_cast<uint8_t>(number - last - 1);
    return 0;
}

bool accept_burst_number(NetworkConverter& s, uint16_t packet_number, CallTally& tally) {
    if (is_old_frame(s, packet_number)) return false;
    // 0 is a counter's restart (the other vendor's repeaters count in byte 4
    // alone and go 255 -> 0 every 256 frames), never a skip; a lost 0 shows
    // at the 1 after it.
    if (s.number_taken && packet_number != 0 && packet_number != static_cast<uint16_t>(s.last_number + 1)) {
        tally.lost += frames_skipped(s.last_number, packet_number);
        std::printf("Ferr: %d %d%s\n", static_cast<int>(s.last_number), static_cast<int>(packet_number),
                    slot_tag(s.slot));
    }
    take_packet_number(s, packet_number);
    return true;
}

namespace {

// The next timestamp, and the header or terminator completed in place copied
// out: its body length.
template <std::size_t N>
std::size_t stamp_and_copy(NetworkConverter& s, std::array<uint8_t, N>& p, OutPacket& out) {
    s.mot_time += MOT_TIME_STEP;
    set_mot_timestamp(p, s.mot_time);
    std::copy(p.begin(), p.end(), out.bytes.begin());
    return out.body_len = static_cast<uint16_t>(N - TRAILER_LEN);
}

}  // namespace

void open_call(NetworkConverter& s, std::time_t wall) {
    ++s.seq_num;
    s.lc_logged = false;
    s.alias.reset();
    s.alias_changed = false;
    s.flctrl_random.seed(static_cast<std::minstd_rand::result_type>(wall));
    for (auto& b : s.flctrl) b = static_cast<uint8_t>(s.flctrl_random() % kFlctrlModulus);
}

std::size_t convert_header(NetworkConverter& s, const ConvertInput& in, bool first, OutPacket& out) {
    const MasterFrameFields& f = in.fields;
    auto& p = s.header;
    write_voice_common(p, s, in.bridge_id, f, Voice_zovu66[MOT_SLOT]);
    set_mot_destination_id(p, f.destination_id);
    set_mot_id_block(p, call_lc(f), RS129_MASK_VOICE_LC_HEADER);
    p[MOT_PHASE] = first ? MOT_PHASE_FIRST_HEADER : MOT_PHASE_REPEAT;
    // A header is never dropped for its packet number.
    take_packet_number(s, f.packet_number);
    s.last_fields = f;
    s.last_burst = 0;
    ++in.tally.frames;
    return stamp_and_copy(s, p, out);
}

std::size_t stand_in_header(NetworkConverter& s, const std::array<uint8_t, 4>& bridge_id, uint16_t number,
                            CallTally& tally, OutPacket& out) {
    MasterFrameFields f = s.last_fields;
    f.packet_number = number;
    auto& p = s.header;
    write_voice_common(p, s, bridge_id, f, Voice_zovu66[MOT_SLOT]);
    p[MOT_PHASE] = MOT_PHASE_REPEAT;
    ++tally.concealed;
    return stamp_and_copy(s, p, out);
}

namespace {

std::size_t finish_terminator(NetworkConverter& s, const MasterFrameFields& f, OutPacket& out) {
    auto& p = s.terminator;
    take_packet_number(s, f.packet_number);
    set_mot_destination_id(p, f.destination_id);
    set_mot_id_block(p, call_lc(f), RS129_MASK_TERMINATOR_LC);
    s.last_fields = f;
    s.last_burst = 0;
    return stamp_and_copy(s, p, out);
}

}  // namespace

std::size_t convert_terminator(NetworkConverter& s, const ConvertInput& in, OutPacket& out) {
    const MasterFrameFields& f = in.fields;
    write_voice_common(s.terminator, s, in.bridge_id, f, Voice_zovu64[MOT_SLOT]);
    if (is_old_frame(s, f.packet_number)) return 0;
    ++in.tally.frames;
    return finish_terminator(s, f, out);
}

std::size_t closing_terminator(NetworkConverter& s, const std::array<uint8_t, 4>& bridge_id, uint16_t number,
                               OutPacket& out) {
    MasterFrameFields f = s.last_fields;
    f.packet_number = number;
    write_voice_common(s.terminator, s, bridge_id, f, Voice_zovu64[MOT_SLOT]);
    return finish_terminator(s, f, out);
}

std::size_t convert_burst(NetworkConverter& s, const ConvertInput& in, int k, OutPacket& packet) {
    if (k < 1 || k > static_cast<int>(kBurstTemplates.size())) return 0;
    const BurstTemplate& t = kBurstTemplates[static_cast<std::size_t>(k - 1)];
    const MasterFrameFields& f = in.fields;
    auto& out = packet.bytes;
    out.fill(0);
    std::copy_n(t.bytes, t.body + TRAILER_LEN, out.begin());
    write_voice_common(out, s, in.bridge_id, f, t.bytes[MOT_SLOT]);
    set_mot_destination_id(out, f.destination_id);
    if (!accept_burst_number(s, f.packet_number, in.tally)) return 0;

    s.mot_time += MOT_TIME_STEP;
    set_mot_timestamp(out, s.mot_time);
    if (k == kBurstE) set_mot_e_id_trailer(out, f.destination_id, f.source_id);

    BodyBits bits{};
    spread_bits(out.data(), 0, 8 * t.body, bits.data());
    std::array<uint8_t, 264> burst{};
    payload_to_burst_bits(in.frame, burst);
    const bool lc_closed = carries_embedded_lc(k) && embedded_signalling(s, burst, t.body, in.stamp, bits);
    vocoder_frames(s, burst, in.tally, bits);
    pack_bits(bits.data(), 8 * t.body, out.data(), 0);
    // A talker alias LC the superframe brought is burst E's LC toward the repeater.
    FullLc alias{};
    if (k == kBurstE && lc_closed && network_alias_lc(s.lc_collector.rawLC, alias)) {
        std::copy(alias.begin(), alias.end(), out.begin() + MOT_E_LC);
        if (s.alias.add(alias)) s.alias_changed = true;
    }
    s.last_fields = f;
    s.last_burst = k;
    ++in.tally.frames;
    return packet.body_len = static_cast<uint16_t>(t.body);
}

std::size_t stand_in_burst(NetworkConverter& s, const std::array<uint8_t, 4>& bridge_id, uint16_t number,
                           CallTally& tally, OutPacket& packet) {
    const int k = s.last_burst % 6 + 1;
    const BurstTemplate& t = kBurstTemplates[static_cast<std::size_t>(k - 1)];
    auto& out = packet.bytes;
    MasterFrameFields f = s.last_fields;
    f.packet_number = number;
    out.fill(0);
    std::copy_n(t.bytes, t.body + TRAILER_LEN, out.begin());
    write_voice_common(out, s, bridge_id, f, t.bytes[MOT_SLOT]);
    set_mot_destination_id(out, f.destination_id);
    s.mot_time += MOT_TIME_STEP;
    set_mot_timestamp(out, s.mot_time);
    if (k == kBurstE) set_mot_e_id_trailer(out, f.destination_id, f.source_id);

    BodyBits bits{};
    spread_bits(out.data(), 0, 8 * t.body, bits.data());
    if (carries_embedded_lc(k)) {
        const std::array<uint8_t, 128> block = embedded_lc_block(call_lc(f));
        const std::size_t fragment = static_cast<std::size_t>(k - 2);
        std::copy_n(block.begin() + 32 * fragment, 32, bits.begin() + V2M_EMBEDDED_FIRST_BIT);
        uint8_t* emb = bits.data() + 8 * (t.body - 1);
        std::copy(s.emb_colour_code.begin(), s.emb_colour_code.end(), emb);
        emb[4] = 0;  // PI
        emb[5] = static_cast<uint8_t>(kFragmentLcss[fragment] >> 1);
        emb[6] = static_cast<uint8_t>(kFragmentLcss[fragment] & 1);
    }
    for (unsigned n = 0; n < 3; ++n) {
        std::array<uint8_t, MOT_VOCODER_SLOT_BITS> slot{};
        replace_vocoder_frame(slot);
        std::copy(slot.begin(), slot.end(), bits.begin() + MOT_VOCODER_FIRST_BIT + MOT_VOCODER_SLOT_BITS * n);
    }
    pack_bits(bits.data(), 8 * t.body, out.data(), 0);
    s.last_burst = k;
    ++tally.concealed;
    return packet.body_len = static_cast<uint16_t>(t.body);
}

}  // namespace corvane
