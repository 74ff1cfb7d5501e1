// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// OpenSSL as the reference for the hash tests (native builds only).
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "auth/hash_helpers.hpp"

namespace corvane::test {

// Computes SHA-1 and HMAC-SHA1 through OpenSSL's one-call functions, giving the digests that the
// hash tests expect from the project's own code.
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
    // data() of an empty vector may be null, so an empty key or message is passed as this byte's
    // address with length 0.
    const uint8_t dummy = 0;
    HMAC(EVP_sha1(), key.empty() ? &dummy : key.data(), static_cast<int>(key.size()), len ? m : &dummy, len,
         out.data(), &n);
    return out;
}
inline Digest ref_hmac(const Bytes& key, const Bytes& m) { return ref_hmac(key, m.data(), m.size()); }

}  // namespace corvane::test
