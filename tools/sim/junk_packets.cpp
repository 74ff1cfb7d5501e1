// SPDX-License-Identifier: GPL-2.0-or-later
#include "junk_packets.hpp"

#include <cstring>
#include <span>

#include "master/voice_frame.hpp"
#include "master_packets.hpp"
#include "master_voice.hpp"
#include "motorola/opcodes.hpp"
#include "repeater_packets.hpp"
#include "repeater_voice.hpp"

namespace corvane::sim {

namespace {

// Makes datagrams for the daemon to drop: plain random bytes, or well-formed packets spoilt in one
// respect, such as a flipped trailer bit, a length the link doesn't take or the wrong sender. Each
// junk function writes into the caller's buffer and returns the length to send; bytes beyond it
// mean nothing. What is right or wrong depends on the port, which port_role turns into a role. All
// choices come from one JunkDice passed along by reference, so adding or moving a draw changes the
// packets after it.
constexpr uint16_t kListenerPort = 62005;
constexpr uint16_t kAudioPort = 62006;
constexpr uint16_t kRdacPort = 62007;
constexpr uint8_t kOpcodes[] = {OP_GROUP_VOICE, OP_PRIVATE_VOICE, OP_DATA, OP_REGISTRATION_REQUEST + 1,
                                OP_PEER_LIST_REPLY, OP_PEER_LOGIN_REQUEST, OP_KEEP_ALIVE_REPLY,
                                OP_PEER_KEEP_ALIVE_REQUEST};

// Gives 0 to n - 1; n must not be 0, as it is the divisor.
uint32_t below(JunkDice& d, uint32_t n) { return next_u32(d) % n; }

void fill_random(uint8_t* p, std::size_t n, JunkDice& d) {
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(next_u32(d));
}

// A call the junk pretends to carry: its own IDs, random vocoder frames.
OutgoingCall junk_call(JunkDice& d) {
    OutgoingCall c;
    // Source IDs run from 2620900 to 2620998.
    c.spec.src = 2620900 + below(d, 99);
    c.spec.seed = next_u32(d);
    c.seq = static_cast<uint8_t>(next_u32(d));
    return c;
}

std::size_t signed_motorola(JunkBuffer& out, JunkDice& d, const uint8_t* key) {
    std::span<uint8_t> all(out.data(), out.size());
    // Picks one of four packet kinds with equal chance, each built whole with the key. The callers
    // then spoil the trailer or the length, so what leaves here must be right in both.
    switch (below(d, 4)) {
    case 0: return build_keepalive_reply(all, 1, key);
    case 1: return build_registration_reply(all, 1, key);
    case 2: {
        const PeerEntry peers[3] = {{2620099, {192, 0, 2, 1}, 50000}, {1001, {198, 51, 100, 1}, 50001},
                                    {1002, {198, 51, 100, 2}, 50002}};
        return build_peer_list_reply(all, 1, peers, key);
    }
    default: {
        const OutgoingCall c = junk_call(d);
        const CallPosition pos{CallPart::burst, static_cast<int>(below(d, 18))};
        // The voice builder gets an array of its own size, and the result is then copied to the
        // larger junk buffer.
        std::array<uint8_t, MAX_VOICE_PACKET> voice{};
        const std::size_t n = build_motorola_voice(voice, c, pos, static_cast<uint16_t>(next_u32(d)), next_u32(d), 1, key);
        std::memcpy(out.data(), voice.data(), n);
        return n;
    }
    }
}

std::size_t master_frame(JunkBuffer& out, JunkDice& d) {
    const OutgoingCall c = junk_call(d);
    // Eight equal chances: 0 is the header, 7 the terminator, and 1 to 6 are bursts 0 to 5, so k =
    // 4 gives burst 3.
    const int k = static_cast<int>(below(d, 8));
    const CallPosition pos = k == 0 ? CallPosition{CallPart::header, 0}
                             : k == 7 ? CallPosition{CallPart::terminator, 0}
                                      : CallPosition{CallPart::burst, k - 1};
    std::array<uint8_t, MASTER_FRAME_LEN> f{};
    build_master_frame(f, c, pos, static_cast<uint16_t>(next_u32(d)));
    std::memcpy(out.data(), f.data(), f.size());
    return f.size();
}

// A length other than those in `taken` (which holds `count` values), up to MAX_JUNK - 1.
std::size_t other_length(JunkDice& d, const std::size_t* taken, int count) {
    for (;;) {
        // One draw in three takes any length below MAX_JUNK, the others 60 to 83. A taken length
        // is drawn again; with count 0 the list is not read and may be null.
        const std::size_t n = below(d, 3) == 0 ? below(d, MAX_JUNK) : 60 + below(d, 24);  // often near the frame's 72
        bool hit = false;
        for (int i = 0; i < count; ++i) hit = hit || n == taken[i];
        if (!hit) return n;
    }
}

}  // namespace

// The generator would stay at zero for ever from a zero state. The seed part fills only the low 33
// bits and the constant has bits set above them, so no seed gives zero, and different seeds give
// different states.
JunkDice make_junk_dice(uint32_t seed) { return JunkDice{0x2545F4914F6CDD1DULL ^ (uint64_t{seed} << 1 | 1)}; }

uint32_t next_u32(JunkDice& d) {
    // One step of xorshift64*. The result is the upper half of the product, where the
    // multiplication mixes the bits best.
    d.state ^= d.state >> 12;
    d.state ^= d.state << 25;
    d.state ^= d.state >> 27;
    return static_cast<uint32_t>((d.state * 2685821657736338717ULL) >> 32);
}

JunkPort port_role(uint16_t port) {
    switch (port) {
    case kListenerPort: return JunkPort::listener;
    case kAudioPort: return JunkPort::audio;
    case kRdacPort: return JunkPort::rdac;
    // Any port but the three above counts as the Motorola link.
    default: return JunkPort::motorola;
    }
}

std::size_t junk_random(JunkBuffer& out, JunkDice& d, JunkPort port) {
    std::size_t n = below(d, MAX_JUNK);
    // From the master's address a datagram of a length the master link takes is
    // no junk but a frame, an answer or an acknowledgement: the daemon must act
    // on it. Random bytes keep to the lengths it must drop.
    while ((port == JunkPort::audio && (n == ANSWER_LEN || n == MASTER_FRAME_LEN || n == MASTER_FRAME_LEN + 1)) ||
           (port == JunkPort::rdac && n == RDAC_ACK_BYTES))
        n = below(d, MAX_JUNK);
    fill_random(out.data(), n, d);
    // Half of the non-empty packets start with a real opcode and are random after it. The elements
    // are single bytes, so sizeof is their number.
    if (n > 0 && below(d, 2) == 0) out[0] = kOpcodes[below(d, sizeof kOpcodes)];
    return n;
}

std::size_t junk_wrong_trailer(JunkBuffer& out, JunkDice& d, const uint8_t* key) {
    const std::size_t n = signed_motorola(out, d, key);
    const uint32_t bit = below(d, 80);  // one of the trailer's 80 bits
    // The trailer is the last 10 bytes. Bit 13 falls in its second byte, at n - 9, with mask 0x04.
    // Flipping exactly one bit means the trailer always differs from the right one, which random
    // bytes couldn't promise.
    out[n - 10 + bit / 8] ^= static_cast<uint8_t>(0x80u >> (bit % 8));
    return n;
}

std::size_t junk_wrong_length(JunkBuffer& out, JunkDice& d, JunkPort port, const uint8_t* key) {
    if (port == JunkPort::motorola) {
        const std::size_t n = signed_motorola(out, d, key);
        // Either cut to 0 to n - 1 bytes or made 1 to 40 bytes longer, so never the right length
        // n.
        const std::size_t m = below(d, 2) == 0 ? below(d, static_cast<uint32_t>(n)) : n + 1 + below(d, 40);
        if (m > n) fill_random(out.data() + n, m - n, d);
        return m;
    }
    // The returned length is not used: the frame stays in the buffer as the start of the junk, and
    // n below cuts it short or runs past it.
    master_frame(out, d);
    static constexpr std::size_t kAudioTaken[] = {ANSWER_LEN, MASTER_FRAME_LEN, MASTER_FRAME_LEN + 1};
    static constexpr std::size_t kRdacTaken[] = {RDAC_ACK_BYTES};
    const std::size_t n = port == JunkPort::audio ? other_length(d, kAudioTaken, 3)
                          : port == JunkPort::rdac ? other_length(d, kRdacTaken, 1)
                                                   : other_length(d, nullptr, 0);
    // Only the part behind the frame needs filling.
    if (n > MASTER_FRAME_LEN) fill_random(out.data() + MASTER_FRAME_LEN, n - MASTER_FRAME_LEN, d);
    return n;
}

std::size_t junk_other_address(JunkBuffer& out, JunkDice& d, JunkPort port, const uint8_t* key) {
    switch (port) {
    // On the Motorola link the sender is not the only thing wrong: the trailer is broken as well.
    case JunkPort::motorola: return junk_wrong_trailer(out, d, key);
    case JunkPort::rdac:
        if (below(d, 2) == 0) {
            return build_rdac_ack(std::span<uint8_t>(out.data(), out.size()));
        }
        return master_frame(out, d);
    // Audio and listener: one in four is the one-byte answer, the rest are whole master frames, so
    // only the sender's address is wrong.
    default:
        if (below(d, 4) == 0) {
            out[0] = 0x41;  // "A", a one-byte answer
            return ANSWER_LEN;
        }
        return master_frame(out, d);
    }
}

}  // namespace corvane::sim
