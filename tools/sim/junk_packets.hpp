// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The junk datagrams: each builder fills out and returns the length. All are
// drawn from one seeded generator, so a run can be repeated datagram by datagram.
#include <array>
#include <cstddef>
#include <cstdint>

namespace corvane::sim {

inline constexpr std::size_t MAX_JUNK = 600;
using JunkBuffer = std::array<uint8_t, MAX_JUNK>;

struct JunkDice {
    uint64_t state = 1;
};
JunkDice make_junk_dice(uint32_t seed);
uint32_t next_u32(JunkDice& d);

// Ports the daemon has, by what a datagram on them must look like.
enum class JunkPort { listener, audio, rdac, motorola };
JunkPort port_role(uint16_t port);

// Random bytes of 0..MAX_JUNK-1 bytes; now and then with a Motorola opcode first.
// Never of a length the port's reader takes from the master (1, 72 or 73 bytes
// on the audio port, 24 on the RDAC port).
std::size_t junk_random(JunkBuffer& out, JunkDice& d, JunkPort port);
// A Motorola packet (keep-alive reply, registration reply, a three-peer list,
// a voice burst) signed with `key`, then one trailer bit flipped.
std::size_t junk_wrong_trailer(JunkBuffer& out, JunkDice& d, const uint8_t* key);
// A datagram of a length the port's reader does not take: a master frame cut or
// stretched (never 1, 72 or 73 bytes on the audio port, never 24 on the RDAC port),
// a Motorola packet cut or stretched (its trailer then fails).
std::size_t junk_wrong_length(JunkBuffer& out, JunkDice& d, JunkPort port, const uint8_t* key);
// What the master or a peer would send, but from another address: master frames
// of a timeslot-2 call, one-byte answers, acknowledgements; Motorola packets
// with a wrong trailer on the Motorola port.
std::size_t junk_other_address(JunkBuffer& out, JunkDice& d, JunkPort port, const uint8_t* key);

}  // namespace corvane::sim
