// SPDX-License-Identifier: GPL-2.0-or-later
#include "motorola/control_packets.hpp"

#include <cstring>

#include "motorola/signing.hpp"

namespace corvane {

// Keeps the outgoing control packets as writable copies of their templates and completes them in
// one pass: flag bit, peer ID, then signature.
std::array<uint8_t, 24> start = start_template;
std::array<uint8_t, 15> start2 = start2_template;
std::array<uint8_t, 24> start_hb = start_hb_template;
std::array<uint8_t, 19> peer_95 = peer_95_template;
std::array<uint8_t, 20> peer_99 = peer_99_template;
std::array<uint8_t, 15> dereg = dereg_template;

namespace {

constexpr uint8_t FLAG_BIT = 0x02;

void complete(uint8_t* packet, unsigned body_len, const uint8_t* id4, const uint8_t* key20) {
    // Bytes 1..4 lie inside even the shortest signed body (5 bytes), so the ID must be in place
    // before signing.
    std::memcpy(packet + 1, id4, 4);
    sign_packet(packet, body_len, key20);
}

}  // namespace

void sign_control_templates(const uint8_t* MyBridgeID4, const uint8_t* key20) {
    // Byte 5 is part of these three signed bodies, so the bit goes in first: 0x60 becomes 0x62.
    start[5] |= FLAG_BIT;
    peer_99[5] |= FLAG_BIT;
    start_hb[5] |= FLAG_BIT;
    complete(start.data(), START_BODY, MyBridgeID4, key20);
    complete(start2.data(), START2_BODY, MyBridgeID4, key20);
    complete(start_hb.data(), START_HB_BODY, MyBridgeID4, key20);
    complete(peer_95.data(), PEER_95_BODY, MyBridgeID4, key20);
    complete(peer_99.data(), PEER_99_BODY, MyBridgeID4, key20);
    // With a 5-byte body, as in start2, byte 5 already belongs to the trailer and takes no flag.
    complete(dereg.data(), DEREG_BODY, MyBridgeID4, key20);
}

}  // namespace corvane
