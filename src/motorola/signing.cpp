// SPDX-License-Identifier: GPL-2.0-or-later
#include "motorola/signing.hpp"

#include <array>
#include <cstring>

#include "auth/hmac.hpp"

namespace corvane {

namespace {

// The keyed states of the last key this thread signed or verified with. The
// network key does not change after start, so they are computed once per
// thread; a different key (tests, the simulator) replaces them.
struct KeyCache {
    std::array<uint8_t, NETWORK_KEY_LEN> key;
    HmacKeyStates states;
    bool valid;
};
thread_local KeyCache key_cache;

const HmacKeyStates& states_for(const uint8_t* key20) {
    KeyCache& c = key_cache;
    if (!c.valid || std::memcmp(c.key.data(), key20, NETWORK_KEY_LEN) != 0) {
        std::memcpy(c.key.data(), key20, NETWORK_KEY_LEN);
        c.states = hmac_key_states(key20, NETWORK_KEY_LEN);
        c.valid = true;
    }
    return c.states;
}

}  // namespace

void sign_packet(uint8_t* packet, unsigned body_len, const uint8_t* key20) {
    hmac_with_states(states_for(key20), packet, body_len, packet + body_len, TRAILER_LEN);
}

// Bodies beyond what the 16-bit byte count of the streaming hash holds are
// refused, so that every accepted packet would verify there too.
bool verify_packet(const uint8_t* packet, std::size_t len, const uint8_t* key20) {
    if (len <= TRAILER_LEN || len - TRAILER_LEN > HMAC_MAX_MESSAGE) return false;
    const std::size_t body_len = len - TRAILER_LEN;
    uint8_t expected[TRAILER_LEN];
    hmac_with_states(states_for(key20), packet, body_len, expected, TRAILER_LEN);
    uint8_t diff = 0;
    for (unsigned i = 0; i < TRAILER_LEN; ++i) diff |= static_cast<uint8_t>(expected[i] ^ packet[body_len + i]);
    return diff == 0;
}

}  // namespace corvane
