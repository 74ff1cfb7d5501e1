// SPDX-License-Identifier: GPL-2.0-or-later
// The voice packet templates and field access are constexpr in the header;
// this unit checks the layout once at compile time.
#include "motorola/voice_packet.hpp"

namespace corvane {

static_assert(VOICE_HEADER_LEN == 66 && VOICE_TERMINATOR_LEN == 64 && VOICE_BURST_A_LEN == 62 &&
              VOICE_BURST_LEN == 67 && VOICE_BURST_E_LEN == 76);
// Three 50-bit slots fit bytes 33..51 with two bits to spare.
static_assert(MOT_VOCODER_FIRST_BIT + 3 * MOT_VOCODER_SLOT_BITS + 2 == MOT_EMBEDDED * 8);
static_assert(Voice_zovu_A[MOT_LENGTH] == 0x14 && Voice_zovu_B[MOT_LENGTH] == 0x19 && Voice_zovu_E[MOT_LENGTH] == 0x22);

}  // namespace corvane
