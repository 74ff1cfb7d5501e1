// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The full link control of a voice call, 9 bytes: protect flag and FLCO,
// feature set ID, service options, destination and source DMR ID (big-endian).
// Header and terminator bursts, the embedded LC of bursts B..E, the sync
// frame and the Motorola ID block all carry these same bytes.
#include <array>
#include <cstdint>
#include <span>

#include "core/byte_order.hpp"

namespace corvane {

using FullLc = std::array<uint8_t, 9>;

inline constexpr uint8_t FLCO_GROUP_VOICE = 0x00;         // group voice channel user
inline constexpr uint8_t FLCO_UNIT_TO_UNIT_VOICE = 0x03;  // unit to unit voice channel user
inline constexpr uint8_t FID_STANDARD = 0x00;

inline constexpr std::size_t LC_DESTINATION = 3;  // 3 bytes
inline constexpr std::size_t LC_SOURCE = 6;       // 3 bytes

// The LC of a voice call: FLCO, standard feature set, no service options.
constexpr FullLc make_voice_lc(uint8_t flco, uint32_t destination_id, uint32_t source_id) {
    FullLc lc{static_cast<uint8_t>(flco & 0x3F), FID_STANDARD, 0x00};
    put_be<3>(lc.data() + LC_DESTINATION, destination_id);
    put_be<3>(lc.data() + LC_SOURCE, source_id);
    return lc;
}

constexpr uint8_t voice_flco(bool private_call) { return private_call ? FLCO_UNIT_TO_UNIT_VOICE : FLCO_GROUP_VOICE; }

constexpr uint8_t lc_flco(std::span<const uint8_t, 9> lc) { return lc[0] & 0x3F; }
constexpr uint8_t lc_feature_set_id(std::span<const uint8_t, 9> lc) { return lc[1]; }
constexpr uint8_t lc_service_options(std::span<const uint8_t, 9> lc) { return lc[2]; }
constexpr uint32_t lc_destination_id(std::span<const uint8_t, 9> lc) { return get_be<3>(lc.data() + LC_DESTINATION); }
constexpr uint32_t lc_source_id(std::span<const uint8_t, 9> lc) { return get_be<3>(lc.data() + LC_SOURCE); }

}  // namespace corvane
