// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The calls the converter tests feed: a Motorola call as the repeater sends it
// and a call as the master sends it, each a header, bursts A..F in turn and a
// terminator, numbered on from the header. For tests of bridge/ and above.
#include <algorithm>
#include <optional>
#include <random>
#include <vector>

#include "bridge/test_master_reader_support.hpp"
#include "dmr/full_lc.hpp"
#include "dmr/rs129.hpp"
#include "motorola/opcodes.hpp"
#include "motorola/voice_packet.hpp"

namespace corvane::test {

struct MotorolaCallSpec {
    uint16_t first = 0;  // the header's packet number
    int bursts = 18;
    uint32_t source = 2620123;
    uint32_t destination = 9;
    bool is_private = false;
    bool timeslot1 = false;          // else timeslot 2, the templates'
    std::vector<uint16_t> skip{};    // burst numbers left out (the numbering goes on)
    std::optional<unsigned> vocoder_seed{};  // random vocoder bytes from this seed, else the templates'
};

inline std::vector<Bytes> motorola_call(const MotorolaCallSpec& c) {
    std::mt19937 gen(c.vocoder_seed.value_or(0));
    auto packet = [&](Bytes p, uint16_t number) {
        p[MOT_OPCODE] = c.is_private ? OP_PRIVATE_VOICE : OP_GROUP_VOICE;
        put_be<3>(p.data() + MOT_SOURCE_ID, c.source);
        put_be<3>(p.data() + MOT_DESTINATION_ID, c.destination);
        put_be<2>(p.data() + MOT_PACKET_NUMBER, number);
        if (c.timeslot1) p[MOT_SLOT] = static_cast<uint8_t>(p[MOT_SLOT] & ~MOT_SLOT_TS2);
        return p;
    };
    std::vector<Bytes> call;
    uint16_t n = c.first;
    Bytes header = packet(Bytes(Voice_zovu66.begin(), Voice_zovu66.end()), n++);
    header[MOT_PHASE] = MOT_PHASE_FIRST_HEADER;
    call.push_back(header);
    for (int i = 0; i < c.bursts; ++i, ++n) {
        if (std::find(c.skip.begin(), c.skip.end(), n) != c.skip.end()) continue;
        Bytes p = i % 6 == 0 ? Bytes(Voice_zovu_A.begin(), Voice_zovu_A.end())
                             : Bytes(Voice_zovu_B.begin(), Voice_zovu_B.end());
        if (c.vocoder_seed)
            for (std::size_t b = 0; b < 19; ++b) p[MOT_VOCODER + b] = static_cast<uint8_t>(gen());
        call.push_back(packet(p, n));
    }
    call.push_back(packet(Bytes(Voice_zovu64.begin(), Voice_zovu64.end()), n));
    return call;
}

// A call as current repeater firmware sends it with a talker alias: a header
// whose ID block holds the call's LC, then a new stream (byte 5 one more) each
// superframe; every other superframe (the 2nd, 4th, ...) carries the next of
// `alias` in burst E's LC and alias bytes in bytes 6..11 of all its packets,
// the others FLCO 0 and the IDs; packet numbers run on; a terminator.
struct FirmwareCallSpec {
    uint16_t first = 700;
    int superframes = 8;
    uint32_t source = 3100123;
    uint32_t destination = 91;
    std::vector<std::array<uint8_t, 9>> alias{};  // the TA LCs, in turn
    bool header = true;   // false: a call joined late, no header
    uint8_t sequence = 40;  // byte 5 of the header
};

inline std::vector<Bytes> firmware_call(const FirmwareCallSpec& c) {
    const FullLc own = make_voice_lc(FLCO_GROUP_VOICE, c.destination, c.source);
    auto packet = [&](Bytes p, uint16_t number, uint8_t sequence, bool alias_ids) {
        p[MOT_OPCODE] = OP_GROUP_VOICE;
        p[MOT_CALL_SEQUENCE] = sequence;
        // "JS\0" and "N0M": alias bytes where the IDs were.
        put_be<3>(p.data() + MOT_SOURCE_ID, alias_ids ? 0x4A5300 : c.source);
        put_be<3>(p.data() + MOT_DESTINATION_ID, alias_ids ? 0x4E304D : c.destination);
        put_be<2>(p.data() + MOT_PACKET_NUMBER, number);
        return p;
    };
    std::vector<Bytes> call;
    uint16_t n = c.first;
    uint8_t seq = c.sequence;
    if (c.header) {
        Bytes h = packet(Bytes(Voice_zovu66.begin(), Voice_zovu66.end()), n++, seq, false);
        h[MOT_PHASE] = MOT_PHASE_FIRST_HEADER;
        const auto block = rs129_encode(own, RS129_MASK_VOICE_LC_HEADER);
        std::copy(block.begin(), block.end(), h.begin() + MOT_ID_BLOCK);
        call.push_back(h);
    }
    std::size_t next_alias = 0;
    for (int sf = 0; sf < c.superframes; ++sf) {
        ++seq;
        const bool ta = sf % 2 == 1 && !c.alias.empty();
        const FullLc lc = ta ? c.alias[next_alias++ % c.alias.size()] : own;
        for (int k = 0; k < 6; ++k) {
            const auto& t = k == 0 ? std::span<const uint8_t>(Voice_zovu_A)
                          : k == 4 ? std::span<const uint8_t>(Voice_zovu_E)
                                   : std::span<const uint8_t>(Voice_zovu_B);
            Bytes p = packet(Bytes(t.begin(), t.end()), n++, seq, ta);
            if (k == 4) std::copy(lc.begin(), lc.end(), p.begin() + MOT_E_LC);
            call.push_back(p);
        }
    }
    call.push_back(packet(Bytes(Voice_zovu64.begin(), Voice_zovu64.end()), n, seq, false));
    return call;
}

struct MasterCallSpec {
    uint16_t first = 0;  // the header's packet number
    int bursts = 18;
    unsigned seed = 0;  // burst i carries vocoders(seed + i)
    CallIds ids{};
    bool timeslot1 = false;  // else timeslot 2, the templates'
};

inline std::vector<VoiceFrame> master_call(const MasterCallSpec& c) {
    std::vector<VoiceFrame> call;
    uint16_t n = c.first;
    call.push_back(master_header(c.ids, n++));
    for (int i = 0; i < c.bursts; ++i)
        call.push_back(master_burst(i % 6, c.ids, n++, vocoders(c.seed + static_cast<unsigned>(i))));
    call.push_back(master_terminator(c.ids, n));
    if (c.timeslot1)
        for (VoiceFrame& f : call) f[FRAME_SLOT] = 0x11;
    return call;
}

}  // namespace corvane::test
