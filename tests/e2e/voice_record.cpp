// SPDX-License-Identifier: GPL-2.0-or-later
#include "voice_record.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "support/lc_model.hpp"

namespace corvane::e2e {

namespace {

// Decodes recorded datagrams into voice packets and master frames by reading fixed byte offsets,
// then compares the two sides of a call. motorola_voice and master_frames first filter by
// direction and shape, then fill one record per datagram; call_at_repeater joins the two results
// on packet number. The small readers at the top check no bounds and rely on the size tests made
// by those two decoders.
uint32_t be(const std::vector<uint8_t>& b, std::size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}
uint32_t le(const std::vector<uint8_t>& b, std::size_t at, int n) {
    uint32_t v = 0;
    for (int i = n; i-- > 0;) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}
// Counts from the top bit of byte 0, so n = 9 is mask 0x40 of byte 1.
uint8_t bit(const std::vector<uint8_t>& b, std::size_t n) { return (b[n / 8] >> (7 - n % 8)) & 1u; }

// The frame type decides first; the burst type counts only for frame type 1. Callers test 'A'..'F'
// as a range, so no other kind may take a letter in it.
char kind_of(uint8_t frame_type, uint8_t burst_type) {
    if (frame_type == 2) return 'S';
    if (frame_type == 3) return 'T';
    if (frame_type != 1) return '?';
    switch (burst_type) {
    case 0x11: return 'H';
    case 0x77: return 'A';
    case 0x88: return 'B';
    case 0x99: return 'C';
    case 0xAA: return 'D';
    case 0xBB: return 'E';
    case 0xCC: return 'F';
    default: return '?';
    }
}

// Burst bits 0..263 from the payload: burst byte i is frame byte 26 + (i XOR 1).
std::array<uint8_t, 264> burst_bits(const std::vector<uint8_t>& f) {
    std::array<uint8_t, 264> bits{};
    // The XOR swaps the bytes of each pair: bits 0..7 come from frame byte 27, bits 8..15 from
    // byte 26. The last eight come from byte 59, so f needs at least 60 bytes.
    for (std::size_t n = 0; n < 264; ++n) bits[n] = (f[26 + ((n / 8) ^ 1u)] >> (7 - n % 8)) & 1u;
    return bits;
}

}  // namespace

std::vector<MotVoicePacket> motorola_voice(const std::vector<Datagram>& all, bool rx) {
    std::vector<MotVoicePacket> out;
    for (const Datagram& d : all) {
        const std::vector<uint8_t>& b = d.bytes;
        // The 62-byte minimum covers every fixed offset below; the furthest read is bit 413, in
        // byte 51.
        if (d.rx != rx || b.size() < 62 || (b[0] != 0x80 && b[0] != 0x81)) continue;
        MotVoicePacket p;
        // Points into the caller's vector, which must outlive the packets and not reallocate.
        p.d = &d;
        p.opcode = b[0];
        p.seq = b[5];
        p.src = be(b, 6, 3);
        p.dst = be(b, 9, 3);
        std::copy(b.begin() + 13, b.begin() + 17, p.ctrl.begin());
        p.slot = b[17];
        p.phase = b[19];
        p.packet = static_cast<uint16_t>(be(b, 20, 2));
        p.timestamp = be(b, 22, 4);
        p.kind = b[30] & 0x3F;
        if (p.kind == 10)
            for (std::size_t k = 0; k < 3; ++k) {
                uint64_t v = 0;
                // Each slot takes 50 bits from byte 33 on, 49 of vocoder and one bad flag: slot 0
                // is bits 264..312 with its flag at 313, and slot 1 starts at 314.
                for (std::size_t i = 0; i < 49; ++i) v = (v << 1) | bit(b, 264 + 50 * k + i);
                p.vocoder[k] = v;
                p.bad[k] = bit(b, 264 + 50 * k + 49);
            }
        if ((p.kind == 1 || p.kind == 2) && b.size() >= 50) {
            std::copy(b.begin() + 38, b.begin() + 50, p.id_block.begin());
            p.id_block_ok = test::rs129_model_check(p.id_block, test::rs129_model_mask(p.kind));
        }
        out.push_back(p);
    }
    return out;
}

std::vector<MasterVoiceFrame> master_frames(const std::vector<Datagram>& all, bool rx) {
    std::vector<MasterVoiceFrame> out;
    for (const Datagram& d : all) {
        const std::vector<uint8_t>& b = d.bytes;
        if (d.rx != rx || d.local_port != 62006 || b.size() != 72) continue;
        MasterVoiceFrame f;
        f.d = &d;
        f.frame_type = b[8] & 0x0F;
        f.burst_type = b[19];
        f.kind = kind_of(f.frame_type, f.burst_type);
        // Little-endian here, big-endian in the Motorola packet; both must end up as plain numbers
        // because call_at_repeater matches them.
        f.packet = static_cast<uint16_t>(le(b, 4, 2));
        f.call_type = b[62];
        f.slot = b[16] & 0x0F;
        f.dst = le(b, 64, 3);
        f.src = le(b, 68, 3);
        if (f.kind >= 'A' && f.kind <= 'F') {
            const std::array<uint8_t, 264> bits = burst_bits(b);
            for (std::size_t i = 0; i < 72; ++i) {
                f.fec[0][i] = bits[i];
                // The second FEC frame lies on both sides of the 48 middle bits: i = 35 reads bit
                // 107, i = 36 jumps to bit 156.
                f.fec[1][i] = i < 36 ? bits[72 + i] : bits[156 + i - 36];
                f.fec[2][i] = bits[192 + i];
            }
            std::copy(bits.begin() + 108, bits.begin() + 156, f.middle.begin());
        }
        if (f.kind == 'S') {
            f.lc_ok = true;
            for (std::size_t i = 0; i < 34; ++i) {
                // Offset 16 fills lc[8]; offset 18, though even, falls to the zero check like the
                // odd ones. One nonzero byte keeps lc_ok false for the rest of the loop.
                if (i % 2 == 0 && i / 2 < 9) f.lc[i / 2] = b[26 + i];
                else f.lc_ok = f.lc_ok && b[26 + i] == 0;
            }
        }
        if (f.kind == 'H' || f.kind == 'T') {
            const test::LcBurstReading r = test::read_lc_burst(test::frame_payload_burst(b));
            f.lc = r.lc;
            // A burst that decodes well under another colour code still fills lc but is not ok.
            f.lc_ok = r.valid() && r.colour_code == 1;
            f.lc_data_type = r.data_type;
        }
        out.push_back(f);
    }
    return out;
}

LcFields lc_fields(const std::array<uint8_t, 9>& lc) {
    LcFields f;
    f.flco = lc[0] & 0x3F;
    f.fid = lc[1];
    f.options = lc[2];
    f.dst = uint32_t{lc[3]} << 16 | uint32_t{lc[4]} << 8 | lc[5];
    f.src = uint32_t{lc[6]} << 16 | uint32_t{lc[7]} << 8 | lc[8];
    return f;
}

// Reads only the first "vocoder " in the text; out stays untouched unless all three hex values
// parse.
bool printed_vocoder(const std::string& what, std::array<uint64_t, 3>& out) {
    const std::size_t at = what.find("vocoder ");
    if (at == std::string::npos) return false;
    unsigned long long a = 0, b = 0, c = 0;
    if (std::sscanf(what.c_str() + at, "vocoder %llx/%llx/%llx", &a, &b, &c) != 3) return false;
    out = {a, b, c};
    return true;
}

// Inverse of vocoder_value: bit 48 goes to index 0, and anything above bit 48 is dropped.
std::array<uint8_t, 49> vocoder_bits(uint64_t value) {
    std::array<uint8_t, 49> bits{};
    for (std::size_t i = 0; i < 49; ++i) bits[i] = (value >> (48 - i)) & 1u;
    return bits;
}

uint64_t vocoder_value(const uint8_t* bits49) {
    uint64_t v = 0;
    for (int i = 0; i < 49; ++i) v = (v << 1) | (bits49[i] & 1u);
    return v;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto n = static_cast<long>(values.size());
    // Ten values at p = 95 give ceil(9.5) = 10, the largest. The clamp lifts p = 0 from rank 0 to
    // 1, which keeps the index below from going negative.
    const long rank = std::clamp(static_cast<long>(std::ceil(p / 100.0 * static_cast<double>(n))), 1L, n);
    return values[static_cast<std::size_t>(rank - 1)];
}

CallAtRepeater call_at_repeater(const std::vector<Datagram>& at_repeater, const std::vector<Datagram>& at_master,
                                uint32_t src) {
    // The master's first send of each number (frames of packet number 0 are no voice).
    std::map<uint16_t, const MasterVoiceFrame*> sent;
    // Must stay a named local: the map holds pointers into it until the function returns.
    const std::vector<MasterVoiceFrame> frames = with_source(master_frames(at_master, false), src);
    // The first send wins, so a number sent again is still measured from its earliest frame.
    for (const MasterVoiceFrame& f : frames)
        if (f.kind != 'S' && f.kind != '?' && !sent.count(f.packet)) sent[f.packet] = &f;
    CallAtRepeater c;
    c.packets = with_source(motorola_voice(at_repeater, true), src);
    if (c.packets.empty()) return c;
    c.first_kind = c.packets.front().kind;
    c.last_kind = c.packets.back().kind;
    for (std::size_t i = 0; i < c.packets.size(); ++i) {
        const MotVoicePacket& p = c.packets[i];
        if (i > 0) {
            const double gap = wall_span(c.packets[i - 1].d->wall, p.d->wall) * 1000;
            if (gap > 90) ++c.gaps_over_90ms;
            c.longest_gap_ms = std::max(c.longest_gap_ms, gap);
        }
        const auto it = sent.find(p.packet);
        // A packet whose number the master never sent adds no entry, so hold_ms can be shorter
        // than packets and their indexes need not line up.
        if (it != sent.end()) c.hold_ms.push_back(wall_span(it->second->d->wall, p.d->wall) * 1000);
        // Headers and terminators count towards gaps and holds, but not towards the burst figures
        // below.
        if (p.kind != MOT_KIND_BURST) continue;
        ++c.bursts;
        if (stand_in(p)) ++c.stand_ins;
        std::array<uint64_t, 3> voice{};
        if (it != sent.end() && it->second->kind >= 'A' && it->second->kind <= 'F' &&
            printed_vocoder(it->second->d->what, voice) && voice == p.vocoder && p.bad == std::array<uint8_t, 3>{})
            ++c.own_voice;
    }
    return c;
}

std::vector<MotVoicePacket> bursts_of(const std::vector<MotVoicePacket>& all) {
    std::vector<MotVoicePacket> out;
    for (const MotVoicePacket& p : all)
        if (p.kind == MOT_KIND_BURST) out.push_back(p);
    return out;
}

// The range test works because '?' sorts below 'A' and 'H', 'S' and 'T' sort above 'F'.
std::vector<MasterVoiceFrame> bursts_of(const std::vector<MasterVoiceFrame>& all) {
    std::vector<MasterVoiceFrame> out;
    for (const MasterVoiceFrame& f : all)
        if (f.kind >= 'A' && f.kind <= 'F') out.push_back(f);
    return out;
}

std::string mot_kind_name(uint8_t kind) {
    switch (kind) {
    case MOT_KIND_HEADER: return "voice header";
    case MOT_KIND_TERMINATOR: return "voice terminator";
    case MOT_KIND_BURST: return "voice burst";
    // to_string takes the byte as an integer, so 7 gives "kind 7" and not a control character.
    default: return "kind " + std::to_string(kind);
    }
}

}  // namespace corvane::e2e
