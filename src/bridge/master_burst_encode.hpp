// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The air-interface burst of a master burst frame built from the three 50-bit
// vocoder slots of a Motorola voice burst: each vocoder frame FEC-coded into
// its 72 burst bits, and optionally one embedded link control fragment.
#include <cstddef>
#include <cstdint>
#include <span>

#include "master/voice_frame.hpp"

namespace corvane {

inline constexpr std::size_t M2M_VOCODER_BYTES = 19;  // three 50-bit slots and two spare bits

// Re-encodes the payload of `frame` (a copy of a burst frame template): the
// vocoder frames of `vocoder` (packet bytes 33..51) go to burst bits 0..71,
// 72..107 + 156..191 and 192..263; `fragment`, when given, to bits 116..147;
// `emb`, when given, to bits 108..115 and 148..155 (another colour code than
// the templates'). Every other burst bit keeps the template's value.
void encode_master_burst(VoiceFrame& frame, std::span<const uint8_t, M2M_VOCODER_BYTES> vocoder,
                         const uint8_t* fragment /* 32 entries or nullptr */, const uint16_t* emb = nullptr);

}  // namespace corvane
