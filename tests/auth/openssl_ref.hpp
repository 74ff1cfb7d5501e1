#pragma once
// OpenSSL as the reference for the hash tests, and small helpers around the
// streaming interface.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "auth/sha1.hpp"
#include "support/hex.hpp"

namespace corvane::test {

using Digest = std::array<uint8_t, 20>;
using Bytes = std::vector<uint8_t>;

inline Digest ref_sha1(const Bytes& m) {
    Digest out{};
    unsigned n = 0;
    const uint8_t dummy = 0;
    EVP_Digest(m.empty() ? &dummy : m.data(), m.size(), out.data(), &n, EVP_sha1(), nullptr);
    return out;
}

inline Digest ref_hmac(const Bytes& key, const uint8_t* m, std::size_t len) {
    Digest out{};
    unsigned n = 0;
    const uint8_t dummy = 0;
    HMAC(EVP_sha1(), key.empty() ? &dummy : key.data(), static_cast<int>(key.size()), len ? m : &dummy, len,
         out.data(), &n);
    return out;
}
inline Digest ref_hmac(const Bytes& key, const Bytes& m) { return ref_hmac(key, m.data(), m.size()); }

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

inline Bytes random_bytes(std::mt19937& rng, std::size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Digest digest_from_hex(const char* hex) { return from_hex_array<20>(hex); }

}  // namespace corvane::test
