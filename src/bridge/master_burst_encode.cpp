#include "bridge/master_burst_encode.hpp"

#include <array>
#include <cstring>

#include "dmr/AMBEplus2_33.hpp"
#include "dmr/bit_array.hpp"

namespace corvane {

namespace {

constexpr std::size_t kSlotBits = 50;  // 49 vocoder bits and the bad-frame bit
constexpr std::size_t kFecBits = 72;
constexpr std::size_t kHalfFec = 36;  // the second frame is split around the middle field
constexpr std::size_t kSecondFrameTail = 156;
constexpr std::size_t kThirdFrame = 192;
constexpr std::size_t kFragmentBits = 32;

}  // namespace

void encode_master_burst(VoiceFrame& frame, std::span<const uint8_t, M2M_VOCODER_BYTES> vocoder,
                         const uint8_t* fragment) {
    std::array<uint8_t, 264> burst{};
    payload_to_burst_bits(frame, burst);

    std::array<uint8_t, M2M_VOCODER_BYTES * 8> slots{};
    spread_bits(vocoder.data(), 0, slots.size(), slots.data());

    // Frames 1 and 3 are contiguous in the burst: code them in place.
    codiere_AMBEplus2_33(burst.data(), AMBE_ORDER_PLAIN, slots.data());
    std::array<uint8_t, kFecBits> second{};
    codiere_AMBEplus2_33(second.data(), AMBE_ORDER_PLAIN, slots.data() + kSlotBits);
    std::memcpy(burst.data() + kFecBits, second.data(), kHalfFec);
    std::memcpy(burst.data() + kSecondFrameTail, second.data() + kHalfFec, kHalfFec);
    codiere_AMBEplus2_33(burst.data() + kThirdFrame, AMBE_ORDER_PLAIN, slots.data() + 2 * kSlotBits);

    if (fragment != nullptr) std::memcpy(burst.data() + BURST_EMBEDDED_BITS, fragment, kFragmentBits);

    burst_bits_to_payload(burst, frame);
}

}  // namespace corvane
