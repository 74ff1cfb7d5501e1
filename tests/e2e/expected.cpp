// SPDX-License-Identifier: GPL-2.0-or-later
#include "expected.hpp"

#include <cstring>

#include "master/rdac.hpp"
#include "netns_pair.hpp"

namespace corvane::e2e {

namespace {

// Builds the reference data that the end-to-end tests compare against: the configuration text and
// the byte sequences of the messages. The small append helpers add fields in order to a growing
// vector, and the message functions are sequences of such calls. Identifiers and frequencies come
// from shared constants, so configuration and expected bytes change together. Byte order differs
// by field: the bridge id goes high byte first, while the 32-bit fields of the RDAC replies go low
// byte first.
void append(std::vector<uint8_t>& p, std::initializer_list<uint8_t> bytes) { p.insert(p.end(), bytes); }

void append_le32(std::vector<uint8_t>& p, uint32_t v) {
    // Low byte first: 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i) p.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// `units` 16-bit little-endian units: the characters, then zero units.
void append_text16(std::vector<uint8_t>& p, const char* text, std::size_t units) {
    // Text longer than the field is cut, and text that fills it gets no zero unit. "AB" in 4 units
    // gives 41 00 42 00 00 00 00 00.
    const std::size_t n = std::strlen(text);
    for (std::size_t i = 0; i < units; ++i) {
        p.push_back(i < n ? static_cast<uint8_t>(text[i]) : 0);
        p.push_back(0);
    }
}

// Opcode, four id bytes, then the rest: 5 bytes when rest is empty, 14 for a registration.
std::vector<uint8_t> with_bridge_id(uint8_t opcode, std::initializer_list<uint8_t> rest) {
    std::vector<uint8_t> p{opcode};
    const std::vector<uint8_t> id = bridge_id_bytes();
    p.insert(p.end(), id.begin(), id.end());
    append(p, rest);
    return p;
}

}  // namespace

std::string config_text(const std::string& timeslots) {
    std::string text = std::string("RptrCall=") + CALLSIGN + "\n" + "RptrID=" + std::to_string(RPTR_ID) + "\n" +
           "RptrIP=" + SIM_IP + "\n" + "RptrPort=" + std::to_string(RPTR_PORT) + "\n" + "MasterIP=" + SIM_IP +
           "\n" + "RptrQRGtx=" + std::to_string(QRG_TX) + "\n" + "RptrQRGrx=" + std::to_string(QRG_RX) + "\n" +
           "MyBridgeID=" + std::to_string(BRIDGE_ID) + "\n" + "NetworkKey=" + NETWORK_KEY + "\n";
    // With no timeslots given the key is left out altogether, which is not the same as writing it
    // with an empty value.
    if (!timeslots.empty()) text += "Timeslots=" + timeslots + "\n";
    return text;
}

std::vector<uint8_t> bridge_id_bytes() {
    return {static_cast<uint8_t>(BRIDGE_ID >> 24), static_cast<uint8_t>(BRIDGE_ID >> 16),
            static_cast<uint8_t>(BRIDGE_ID >> 8), static_cast<uint8_t>(BRIDGE_ID)};
}

std::vector<uint8_t> registration_body() {
    return with_bridge_id(0x90, {0x62, 0x00, 0x00, 0x80, 0x5C, 0x04, 0x03, 0x04, 0x00});
}
std::vector<uint8_t> keepalive_body() {
    // Equal to the registration body except for the opcode, so a change to one tail usually
    // concerns both.
    return with_bridge_id(0x96, {0x62, 0x00, 0x00, 0x80, 0x5C, 0x04, 0x03, 0x04, 0x00});
}
std::vector<uint8_t> peer_list_request_body() { return with_bridge_id(0x92, {}); }
std::vector<uint8_t> peer_login_reply_body() { return with_bridge_id(0x95, {0x04, 0x04, 0x04, 0x00}); }
std::vector<uint8_t> peer_keepalive_reply_body() { return with_bridge_id(0x99, {0x62, 0x00, 0x00, 0xE0, 0x1C}); }
std::vector<uint8_t> deregistration_body() { return with_bridge_id(0x9A, {}); }

std::vector<uint8_t> expected_rdac225() {
    // The fields must add up to 225 bytes: 10 + 8 + 4 + 2, then texts of 32 + 32 + 32 + 64 + 32,
    // then 4 + 5. The tenth byte, 0xE1, is that same 225, so resizing a field means changing it
    // too.
    std::vector<uint8_t> p;
    append(p, {0x7E, 0x04, 0x00, 0x00, 0x10, 0x20, 0x00, 0x03, 0x00, 0xE1});
    append(p, {0x56, 0xC9, 0x02, 0xD4, 0x82, 0xCE, 0x00, 0x00});
    append_le32(p, RDAC_REPEATER_ID);
    append(p, {0x02, 0x00});
    append_text16(p, "D5.05.09.005", 16);
    append_text16(p, "Qorm MM 0.95", 16);
    append_text16(p, CALLSIGN, 16);
    append_text16(p, "MotGw-000G0000-001000-U1-0-B", 32);
    append_text16(p, RDAC_SERIAL, 16);
    append_le32(p, RDAC_REPEATER_ID);
    append(p, {0x01, 0x00, 0x00, 0x7D, 0x03});
    return p;
}

std::vector<uint8_t> expected_rdac71() {
    // Here the sum is 10 + 8 + 4 + 7 + 4 + 4 + 32 + 2 = 71, again equal to the tenth byte, 0x47.
    std::vector<uint8_t> p;
    append(p, {0x7E, 0x04, 0x00, 0x00, 0x10, 0x20, 0x00, 0x04, 0x00, 0x47});
    append(p, {0x69, 0x5A, 0x02, 0xD4, 0x82, 0x34, 0x00, 0x00});
    // Four bytes from two ids: the low three of RPTR_ID, lowest first, then the lowest byte of
    // BRIDGE_ID. Higher bits of either are dropped.
    append(p, {static_cast<uint8_t>(RPTR_ID), static_cast<uint8_t>(RPTR_ID >> 8), static_cast<uint8_t>(RPTR_ID >> 16),
               static_cast<uint8_t>(BRIDGE_ID)});
    append(p, {0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00});
    append_le32(p, static_cast<uint32_t>(QRG_TX));
    append_le32(p, static_cast<uint32_t>(QRG_RX));
    append_text16(p, CALLSIGN, 16);
    append(p, {0xE8, 0x03});
    return p;
}

}  // namespace corvane::e2e
