// SPDX-License-Identifier: GPL-2.0-or-later
#include "bridge/master_voice_burst.hpp"

#include <algorithm>
#include <cstdio>

#include "dmr/AMBEplus2_33.hpp"
#include "dmr/bit_array.hpp"
#include "dmr/emb.hpp"
#include "bridge/network_alias.hpp"
#include "bridge/slot_tag.hpp"
#include "dmr/embedded_lc.hpp"
#include "dmr/full_lc.hpp"
#include "motorola/opcodes.hpp"

namespace corvane {

namespace {

// Turns one voice burst into a Motorola packet, either from a received master frame or, when that
// frame is missing, as a silent substitute. Both ways start from the template for the burst's
// place, write the call's fields, unpack the body into the slot's bit array, overwrite signalling
// and voice bits there and pack the result into out. Timestamp, packet number and fragment
// collector live in the slot state, so one slot's bursts must be built in sending order.
struct BurstTemplate {
    const uint8_t* bytes;
    std::size_t body;
};

// Indexed by k - 1. The body length leaves out the trailer, yet the builders copy both, so a
// template must hold body + TRAILER_LEN bytes.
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

// A valid EMB updates EMBdata32 and feeds the collector; an invalid one
// still passes its own EMB bits on, with the last valid embedded bits.
// True when this fragment closed a block that decoded.
bool embedded_signalling(MasterSlotState& s, std::span<const uint8_t, 264> burst, std::size_t body_len,
                         FrameStamp& stamp) {
    bool closed = false;
    std::array<uint8_t, 48> field{};
    std::array<uint8_t, 16> emb{};
    get_middle_field(burst, field);
    const int lcss = EMBdecode(field.data(), emb.data());
    if (lcss >= 0) {
        std::copy_n(emb.begin(), s.emb_colour_code.size(), s.emb_colour_code.begin());
        std::copy_n(field.begin() + 8, 32, s.EMBdata32.begin());
        if (addData(s.lc_collector, s.EMBdata32.data(), lcss, s.ctrlData_tmp.data(), s.DestAddr_tmp.data(),
                    s.SrcAddr_tmp.data()) == 1) {
            closed = true;
            s.ctrlData = s.ctrlData_tmp;
            s.DestAddr = s.DestAddr_tmp;
            s.SrcAddr = s.SrcAddr_tmp;
            if (s.idshown == 0) {
                std::printf("%s EMB-Hardbits: CC:%d%d%d%d PI:%d LCSS:%d%d%s\r\n", stamp.get(), emb[0], emb[1], emb[2],
                            emb[3], emb[4], emb[5], emb[6], slot_tag(s.slot));
                std::printf("%s EMB-Decode Slot:%d DestID:%d SrcID:%d\r\n", stamp.get(), s.slot,
                            static_cast<int>(id_of(s.DestAddr)), static_cast<int>(id_of(s.SrcAddr)));
                s.idshown = 1;
            }
        }
    }
    std::copy(s.EMBdata32.begin(), s.EMBdata32.end(), s.v2m_Voice_bits.begin() + V2M_EMBEDDED_FIRST_BIT);
    // The EMB byte is the last body byte; its lowest bit stays 0.
    std::copy_n(emb.begin(), kEmbInfoBits, s.v2m_Voice_bits.begin() + 8 * (body_len - 1));
    return closed;
}

// Judges one vocoder frame. Four errors in A are too many by themselves; with two or three in A it
// also takes three in B. So 3 and 2 is kept, 2 and 3 is replaced, and 1 in A is kept whatever B
// shows.
bool beyond_repair(uint8_t errors_a, uint8_t errors_b) { return errors_a > 3 || (errors_a > 1 && errors_b > 2); }

// A silent frame marked bad, in place of one the FEC could not repair.
void replace_vocoder_frame(std::array<uint8_t, MOT_VOCODER_SLOT_BITS>& slot) {
    std::fill(slot.begin(), slot.begin() + 4, 1);
    std::fill(slot.begin() + 4, slot.begin() + 49, 0);
    slot[49] = 1;
}

void vocoder_frames(MasterSlotState& s, std::span<const uint8_t, 264> burst) {
    for (unsigned n = 0; n < 3; ++n) {
        std::array<uint8_t, 72> fec{};
        std::array<uint8_t, MOT_VOCODER_SLOT_BITS> slot{};
        get_vocoder_fec_frame(burst, n, fec);
        s.Fehleranzahl_in_A = 0;
        s.Fehleranzahl_in_B = 0;
        decodiere_AMBEplus2_33(fec.data(), &s.Fehleranzahl_in_A, &s.Fehleranzahl_in_B, AMBE_ORDER_PLAIN, slot.data());
        // Starts afresh at the first frame and sums all three, replaced ones included: 1, 2 and 0
        // errors give 3, logged as 3 * 100 / 141, about 2.13 %.
        s.Gesamtfehler = (n == 0 ? 0 : s.Gesamtfehler) + s.Fehleranzahl_in_A + s.Fehleranzahl_in_B;
        slot[49] = 0;
        // A frame counts as corrected or as replaced, not both; one without errors counts as
        // neither.
        if (s.Fehleranzahl_in_A + s.Fehleranzahl_in_B > 0 && !beyond_repair(s.Fehleranzahl_in_A, s.Fehleranzahl_in_B))
            ++s.tally.corrected;
        if (beyond_repair(s.Fehleranzahl_in_A, s.Fehleranzahl_in_B)) {
            ++s.tally.replaced;
            std::printf("AMBE %u, Err_A = %d Err_B = %d%s\r\n", n + 1, s.Fehleranzahl_in_A, s.Fehleranzahl_in_B,
                        slot_tag(s.slot));
            replace_vocoder_frame(slot);
        }
        std::copy(slot.begin(), slot.end(),
                  s.v2m_Voice_bits.begin() + MOT_VOCODER_FIRST_BIT + MOT_VOCODER_SLOT_BITS * n);
    }
    if (s.Gesamtfehler > 0) std::printf("BER : %f%%%s\r\n", s.Gesamtfehler * 100.0 / V2M_BER_BITS, slot_tag(s.slot));
}

// LCSS of the embedded fragment each burst B..E carries: first, continuation, continuation, last.
constexpr std::array<uint8_t, 4> kFragmentLcss = {1, 3, 3, 2};

}  // namespace

// The frames a Ferr gap stands for, for the call's lost count. A counter of
// byte 4 alone steps 255 -> 1 when its 0 is lost: read within 0..255 that is
// one frame, not 65,281. A jump of 1000 or more is a new numbering, not a loss.
static uint32_t frames_skipped(uint16_t last, uint16_t number) {
    // The cast counts modulo 65536: 10 to 13 gives 2, and 65534 to 1 also gives 2, for 65535 and
    // 0.
    const uint16_t gap = static_cast<uint16_t>(number - last - 1);
    if (gap < 1000) return gap;
    if (last <= 0xFF && number <= 0xFF) return static_cast<uint8_t>(number - last - 1);
    return 0;
}

bool accept_burst_number(MasterSlotState& s, uint16_t packet_number) {
    if (is_old_frame(s, packet_number)) return false;
    // 0 is a counter's restart (the other vendor's repeaters count in byte 4
    // alone and go 255 -> 0 every 256 frames), never a skip; a lost 0 shows
    // at the 1 after it.
    if (s.pac_num_taken && packet_number != 0 && packet_number != static_cast<uint16_t>(s.old_v2m_pac_num + 1)) {
        s.tally.lost += frames_skipped(s.old_v2m_pac_num, packet_number);
        std::printf("Ferr: %d %d%s\n", static_cast<int>(s.old_v2m_pac_num), static_cast<int>(packet_number),
                    slot_tag(s.slot));
    }
    // Taken last, because the lost count and the printed line need the previous number.
    take_packet_number(s, packet_number);
    return true;
}

std::size_t build_voice_burst(MasterSlotState& s, const BurstInput& in, int k, std::array<uint8_t, VOICE_ZOVU_LEN>& out) {
    if (k < 1 || k > static_cast<int>(kBurstTemplates.size())) return 0;
    const BurstTemplate& t = kBurstTemplates[static_cast<std::size_t>(k - 1)];
    const MasterFrameFields& f = in.fields;
    out.fill(0);
    std::copy_n(t.bytes, t.body + TRAILER_LEN, out.begin());
    write_voice_common(out, s, in.bridge_id, f, t.bytes[MOT_SLOT]);
    set_mot_destination_id(out, f.destination_id);
    if (!accept_burst_number(s, f.packet_number)) return 0;

    s.mot_time += MOT_TIME_STEP;
    set_mot_timestamp(out, s.mot_time);
    if (k == kBurstE) set_mot_e_id_trailer(out, f.destination_id, f.source_id);

    spread_bits(out.data(), 0, 8 * t.body, s.v2m_Voice_bits.data());
    std::array<uint8_t, 264> burst{};
    payload_to_burst_bits(in.frame, burst);
    const bool lc_closed = carries_embedded_lc(k) && embedded_signalling(s, burst, t.body, in.stamp);
    vocoder_frames(s, burst);
    pack_bits(s.v2m_Voice_bits.data(), 8 * t.body, out.data(), 0);
    // A talker alias LC the superframe brought is burst E's LC toward the repeater.
    FullLc alias{};
    if (k == kBurstE && lc_closed && network_alias_lc(s.lc_collector.rawLC, alias)) {
        std::copy(alias.begin(), alias.end(), out.begin() + MOT_E_LC);
        if (s.alias.add(alias)) s.alias_changed = true;
    }
    return t.body;
}

std::size_t build_stand_in(MasterSlotState& s, const std::array<uint8_t, 4>& bridge_id, int k, uint16_t number,
                           std::array<uint8_t, VOICE_ZOVU_LEN>& out) {
    if (k < 1 || k > static_cast<int>(kBurstTemplates.size())) return 0;
    const BurstTemplate& t = kBurstTemplates[static_cast<std::size_t>(k - 1)];
    MasterFrameFields f = s.last_fields;
    f.packet_number = number;
    out.fill(0);
    std::copy_n(t.bytes, t.body + TRAILER_LEN, out.begin());
    write_voice_common(out, s, bridge_id, f, t.bytes[MOT_SLOT]);
    set_mot_destination_id(out, f.destination_id);
    s.mot_time += MOT_TIME_STEP;
    set_mot_timestamp(out, s.mot_time);
    if (k == kBurstE) set_mot_e_id_trailer(out, f.destination_id, f.source_id);

    spread_bits(out.data(), 0, 8 * t.body, s.v2m_Voice_bits.data());
    if (carries_embedded_lc(k)) {
        // Made from the call's last fields, so the fragment is available even if the collector has
        // not completed a set.
        const FullLc lc = make_voice_lc(voice_flco(f.opcode == OP_PRIVATE_VOICE), f.destination_id, f.source_id);
        std::array<uint8_t, 128> block{};
        encode_MultiBlockEmbeddedLC(lc.data(), lc.data() + LC_DESTINATION, lc.data() + LC_SOURCE, block.data());
        // Burst B takes bits 0..31 of the block, C 32..63, D 64..95 and E 96..127.
        const std::size_t fragment = static_cast<std::size_t>(k - 2);
        std::copy_n(block.begin() + 32 * fragment, 32, s.v2m_Voice_bits.begin() + V2M_EMBEDDED_FIRST_BIT);
        uint8_t* emb = s.v2m_Voice_bits.data() + 8 * (t.body - 1);
        std::copy(s.emb_colour_code.begin(), s.emb_colour_code.end(), emb);
        emb[4] = 0;  // PI
        // The LCSS goes in high bit first: 1 becomes 0 1, 3 becomes 1 1 and 2 becomes 1 0. The
        // byte's last bit is not written and stays as the template has it.
        emb[5] = static_cast<uint8_t>(kFragmentLcss[fragment] >> 1);
        emb[6] = static_cast<uint8_t>(kFragmentLcss[fragment] & 1);
    }
    for (unsigned n = 0; n < 3; ++n) {
        std::array<uint8_t, MOT_VOCODER_SLOT_BITS> slot{};
        replace_vocoder_frame(slot);
        std::copy(slot.begin(), slot.end(),
                  s.v2m_Voice_bits.begin() + MOT_VOCODER_FIRST_BIT + MOT_VOCODER_SLOT_BITS * n);
    }
    pack_bits(s.v2m_Voice_bits.data(), 8 * t.body, out.data(), 0);
    ++s.tally.concealed;
    return t.body;
}

}  // namespace corvane
