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
