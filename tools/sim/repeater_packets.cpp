// SPDX-License-Identifier: GPL-2.0-or-later
#include "repeater_packets.hpp"

#include <cstdio>
#include <cstring>

#include "core/byte_order.hpp"
#include "motorola/opcodes.hpp"
#include "motorola/signing.hpp"
#include "repeater_data.hpp"

namespace corvane::sim {

namespace {

// Builds the control packets the simulated repeater sends and turns packets of either direction
// into one line for the log. The builders supply an opcode and the bytes that follow the peer ID;
// build puts the head in front, signs the result and returns its length, or 0 when the buffer
// cannot hold body and trailer. describe_motorola goes by the opcode and hands data packets on to
// describe_data. Nothing is kept between calls, so they may come in any order.
constexpr uint8_t kRegistrationReply = 0x91;

// Opcode, peer ID and the fixed body bytes, then the trailer over all of it.
std::size_t build(std::span<uint8_t> out, uint8_t opcode, uint32_t id, std::span<const uint8_t> rest,
                  const uint8_t* key) {
    // The 5 is the opcode plus the four-byte ID. The registration reply adds 11 bytes for a body
    // of 16, and the trailer makes it 26.
    const std::size_t body = 5 + rest.size();
    if (out.size() < body + TRAILER_LEN) return 0;
    out[0] = opcode;
    put_be<4>(out.data() + 1, id);
    if (!rest.empty()) std::memcpy(out.data() + 5, rest.data(), rest.size());
    // Must follow every write to the body: a byte changed afterwards would no longer match the
    // trailer.
    sign_packet(out.data(), static_cast<unsigned>(body), key);
    return body + TRAILER_LEN;
}

// Returns nullptr for an opcode outside the table; describe_motorola then prints the number in
// hex.
const char* opcode_name(uint8_t opcode) {
    switch (opcode) {
    case OP_GROUP_VOICE: return "group voice";
    case OP_PRIVATE_VOICE: return "private voice";
    case OP_DATA: return "data";
    case OP_REGISTRATION_REQUEST: return "registration request";
    case kRegistrationReply: return "registration reply";
    case OP_PEER_LIST_REQUEST: return "peer-list request";
    case OP_PEER_LIST_REPLY: return "peer-list reply";
    case OP_PEER_LOGIN_REQUEST: return "peer login request";
    case OP_PEER_LOGIN_REPLY: return "peer login reply";
    case OP_KEEP_ALIVE_REQUEST: return "keep-alive request";
    case OP_KEEP_ALIVE_REPLY: return "keep-alive reply";
    case OP_PEER_KEEP_ALIVE_REQUEST: return "peer keep-alive request";
    case OP_PEER_KEEP_ALIVE_REPLY: return "peer keep-alive reply";
    case OP_DEREGISTRATION_REQUEST: return "de-registration request";
    case OP_DEREGISTRATION_REPLY: return "de-registration reply";
    default: return nullptr;
    }
}

}  // namespace

std::size_t build_registration_reply(std::span<uint8_t> out, uint32_t id, const uint8_t* key) {
    static constexpr uint8_t rest[] = {0x6A, 0x00, 0x00, 0x80, 0x5C, 0x04, 0x03, 0x04, 0x00, 0x00, 0x01};
    return build(out, kRegistrationReply, id, rest, key);
}

std::size_t build_keepalive_reply(std::span<uint8_t> out, uint32_t id, const uint8_t* key) {
    static constexpr uint8_t rest[] = {0x6A, 0x00, 0x00, 0x80, 0x5C, 0x04, 0x03, 0x04, 0x00};
    return build(out, OP_KEEP_ALIVE_REPLY, id, rest, key);
}

std::size_t build_peer_list_reply(std::span<uint8_t> out, uint32_t id, std::span<const PeerEntry> entries,
                                  const uint8_t* key) {
    uint8_t rest[2 + 23 * PEER_ENTRY_LEN] = {};
    // 23 entries of 11 bytes make 253, which still fits the one-byte length field. A 24th would
    // need 264 and also overrun rest.
    if (entries.size() > 23) return 0;
    rest[1] = static_cast<uint8_t>(entries.size() * PEER_ENTRY_LEN);
    uint8_t* e = rest + 2;
    for (const PeerEntry& peer : entries) {
        put_be<4>(e, peer.id);
        std::memcpy(e + 4, peer.ip, 4);
        e[8] = static_cast<uint8_t>(peer.port >> 8);
        e[9] = static_cast<uint8_t>(peer.port);
        e += PEER_ENTRY_LEN;
    }
    // Only the filled part of rest is sent: two entries give 2 + 22 bytes after the ID.
    return build(out, OP_PEER_LIST_REPLY, id, std::span<const uint8_t>(rest, 2 + entries.size() * PEER_ENTRY_LEN), key);
}

std::size_t build_peer_login_request(std::span<uint8_t> out, uint32_t id, const uint8_t* key) {
    static constexpr uint8_t rest[] = {0x04, 0x04, 0x04, 0x00};
    return build(out, OP_PEER_LOGIN_REQUEST, id, rest, key);
}

std::size_t build_deregistration_reply(std::span<uint8_t> out, uint32_t id, const uint8_t* key) {
    // Nothing follows the ID, so the signed body is just 5 bytes.
    return build(out, OP_DEREGISTRATION_REPLY, id, {}, key);
}

std::size_t build_peer_keepalive_request(std::span<uint8_t> out, uint32_t id, const uint8_t* key) {
    static constexpr uint8_t rest[] = {0x62, 0x00, 0x00, 0xE0, 0x1C};
    return build(out, OP_PEER_KEEP_ALIVE_REQUEST, id, rest, key);
}

void describe_motorola(const uint8_t* packet, std::size_t len, char* out, std::size_t capacity) {
    // Opcode and peer ID take five bytes. describe_data depends on this check, since it reads the
    // peer ID before looking at anything else.
    if (len < 5) {
        std::snprintf(out, capacity, "too short for a Motorola packet");
        return;
    }
    const char* name = opcode_name(packet[0]);
    const uint32_t peer = get_be<4>(packet + 1);
    if (packet[0] == OP_DATA)
        describe_data(packet, len, out, capacity);
    else if (name == nullptr)
        std::snprintf(out, capacity, "opcode 0x%02x, peer %u", packet[0], peer);
    else if (packet[0] == OP_PEER_LIST_REPLY && len > 6)
        std::snprintf(out, capacity, "%s, peer %u, %u entries", name, peer, packet[6] / 11u);
    else
        std::snprintf(out, capacity, "%s, peer %u", name, peer);
}

}  // namespace corvane::sim
