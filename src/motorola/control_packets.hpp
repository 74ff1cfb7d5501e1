// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The six control packets the daemon sends on the Motorola link. Each has a
// constant load-time template and a global copy that the start-up signing
// completes (flag bit, peer ID, trailer); afterwards the globals are read-only.
#include <array>
#include <cstdint>

namespace corvane {

// Byte 5 is the flag byte where the signing sets bit 0x02; peer ID (1..4) and
// trailer stay zero until then.
inline constexpr std::array<uint8_t, 24> start_template = {
    0x90, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x80, 0x5C, 0x04, 0x03,
    0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
inline constexpr std::array<uint8_t, 15> start2_template = {
    0x92, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
inline constexpr std::array<uint8_t, 24> start_hb_template = {
    0x96, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x80, 0x5C, 0x04, 0x03,
    0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
inline constexpr std::array<uint8_t, 19> peer_95_template = {
    0x95, 0x00, 0x00, 0x00, 0x00, 0x04, 0x04, 0x04, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
inline constexpr std::array<uint8_t, 20> peer_99_template = {
    0x99, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0xE0, 0x1C,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// Sent once when the daemon is told to stop, so that the repeater drops it from
// its peers at once instead of when its own watchdog runs out.
inline constexpr std::array<uint8_t, 15> dereg_template = {
    0x9A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// Signed body lengths (the trailer follows).
inline constexpr unsigned START_BODY = 14;
inline constexpr unsigned START2_BODY = 5;
inline constexpr unsigned START_HB_BODY = 14;
inline constexpr unsigned PEER_95_BODY = 9;
inline constexpr unsigned PEER_99_BODY = 10;
inline constexpr unsigned DEREG_BODY = 5;

extern std::array<uint8_t, 24> start;     // registration request
extern std::array<uint8_t, 15> start2;    // peer-list request
extern std::array<uint8_t, 24> start_hb;  // keep-alive request
extern std::array<uint8_t, 19> peer_95;   // peer login reply
extern std::array<uint8_t, 20> peer_99;   // peer keep-alive reply
extern std::array<uint8_t, 15> dereg;     // de-registration request

// Completes and signs the six globals in place; runs once at start, before the workers.
void sign_control_templates(const uint8_t* MyBridgeID4, const uint8_t* key20);

}  // namespace corvane
