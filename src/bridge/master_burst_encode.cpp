// SPDX-License-Identifier: GPL-2.0-or-later
#include "bridge/master_burst_encode.hpp"

#include <array>

#include "dmr/AMBEplus2_33.hpp"
#include "dmr/bit_array.hpp"
#include "motorola/voice_packet.hpp"

namespace corvane {

// Works on the payload unpacked to one array entry per bit, overwrites the vocoder and optional
// embedded fields there, then packs it back into the same frame.
void encode_master_burst(VoiceFrame& frame, std::span<const uint8_t, M2M_VOCODER_BYTES> vocoder,
                         const uint8_t* fragment, const uint16_t* emb) {
    std::array<uint8_t, 264> burst{};
    payload_to_burst_bits(frame, burst);

    // 19 bytes give 152 entries; the slots start at 0, 50 and 100, so the last two go unused.
    std::array<uint8_t, M2M_VOCODER_BYTES * 8> slots{};
    spread_bits(vocoder.data(), 0, slots.size(), slots.data());

    for (unsigned k = 0; k < 3; ++k) {
        std::array<uint8_t, 72> fec{};
        codiere_AMBEplus2_33(fec.data(), AMBE_ORDER_PLAIN, slots.data() + MOT_VOCODER_SLOT_BITS * k);
        put_vocoder_fec_frame(burst, k, fec);
    }
    if (fragment != nullptr) put_embedded_bits(burst, std::span<const uint8_t, 32>(fragment, 32));
    if (emb != nullptr) {
        // The halves lie either side of the fragment: 0xABCD puts 0xAB before it, 0xCD after.
        put_bit_field(burst, BURST_MIDDLE_FIELD, *emb >> 8, 8);
        put_bit_field(burst, BURST_EMB_SECOND_HALF, *emb & 0xFFu, 8);
    }

    burst_bits_to_payload(burst, frame);
}

}  // namespace corvane
