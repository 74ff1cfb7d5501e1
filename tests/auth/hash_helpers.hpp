// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Small helpers around the streaming hash interface, for the hash tests.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "auth/hmac.hpp"
#include "auth/sha1.hpp"
#include "support/hex.hpp"

namespace corvane::test {

using Digest = std::array<uint8_t, 20>;
using Bytes = std::vector<uint8_t>;

// This thread's digest as left in shadigest.
inline Digest digest() {
    Digest d;
    std::memcpy(d.data(), sha1_digest(), d.size());
    return d;
}

// Feeds m the way every caller does: 64-byte calls, then one shorter call.
template <class BlockFn>
void feed_steps(BlockFn block, const Bytes& m) {
    std::size_t pos = 0;
    for (; m.size() - pos >= 64; pos += 64) block(m.data() + pos, uint8_t{64});
    block(m.data() + pos, static_cast<uint8_t>(m.size() - pos));
}

inline Digest sha1_steps(const Bytes& m) {
    SHA1Init();
    feed_steps(SHA1Block, m);
    SHA1Done();
    return digest();
}

inline Digest sha1_once(const Bytes& m) {
    SHA1Once(m.data(), static_cast<int>(m.size()));
    return digest();
}

inline Digest hmac_steps(const Bytes& key, const Bytes& m) {
    HMACInit(key.data(), static_cast<uint8_t>(key.size()));
    feed_steps(HMACBlock, m);
    HMACDone();
    return digest();
}

inline Digest hmac_once(const Bytes& key, const Bytes& m) {
    HMACOnce(key.data(), static_cast<uint8_t>(key.size()), m.data(), static_cast<int>(m.size()));
    return digest();
}

inline Bytes random_bytes(std::mt19937& rng, std::size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Digest digest_from_hex(const char* hex) { return from_hex_array<20>(hex); }

}  // namespace corvane::test
