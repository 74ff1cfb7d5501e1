// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The configuration every scenario runs with, and the packets it must produce,
// written out field by field from the configuration values.
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::e2e {

inline constexpr const char* CALLSIGN = "DB0XYZ";
inline constexpr uint32_t RPTR_ID = 2620001;
inline constexpr uint16_t RPTR_PORT = 50000;
inline constexpr int32_t QRG_TX = 439262500;
inline constexpr int32_t QRG_RX = 431662500;
inline constexpr uint32_t BRIDGE_ID = 2620099;  // MyBridgeID
inline constexpr const char* NETWORK_KEY = "1234567890123456789012345678901234567890";
inline constexpr uint16_t OTHER_PEER_PORT = 50001;
inline constexpr uint32_t OTHER_PEER_ID = 1001;  // the simulator's default for the second peer

// corvane.cfg with the values above; repeater and master both at the simulators' address.
// `timeslots` not empty: a Timeslots line with that value as well.
std::string config_text(const std::string& timeslots = "");

std::vector<uint8_t> bridge_id_bytes();
// Bodies (everything before the trailer) of the daemon's control packets.
std::vector<uint8_t> registration_body();
std::vector<uint8_t> keepalive_body();
std::vector<uint8_t> peer_list_request_body();
std::vector<uint8_t> peer_login_reply_body();
std::vector<uint8_t> peer_keepalive_reply_body();
std::vector<uint8_t> deregistration_body();

std::vector<uint8_t> expected_rdac225();
std::vector<uint8_t> expected_rdac71();

}  // namespace corvane::e2e
