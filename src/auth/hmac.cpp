#include "auth/hmac.hpp"

#include <cstring>

namespace corvane {

thread_local std::array<uint8_t, 64> hmackey;

// Keys longer than a block are first hashed, as RFC 2104 prescribes; the
// network key in use has 20 bytes.
void HMACInit(const uint8_t* key, uint8_t len) {
    uint8_t hashed[SHA1_DIGEST];
    if (len > SHA1_BLOCK) {
        SHA1Once(key, len);
        std::memcpy(hashed, sha1_digest(), SHA1_DIGEST);
        key = hashed;
        len = SHA1_DIGEST;
    }
    for (unsigned i = 0; i < 64; ++i) hmackey[i] = static_cast<uint8_t>((i < len ? key[i] : 0) ^ 0x36);
    SHA1Init();
    SHA1Block(hmackey.data(), 64);
}

void HMACBlock(const uint8_t* data, uint8_t len) { SHA1Block(data, len); }

void HMACDone() {
    SHA1Done();
    uint8_t inner[SHA1_DIGEST];
    std::memcpy(inner, sha1_digest(), SHA1_DIGEST);
    for (uint8_t& b : hmackey) b ^= 0x6A;  // 0x36 ^ 0x6A == 0x5C
    SHA1Init();
    SHA1Block(hmackey.data(), 64);
    SHA1Block(inner, SHA1_DIGEST);
    SHA1Done();
}

void HMACOnce(const uint8_t* key, uint8_t keylen, const uint8_t* msg, int len) {
    HMACInit(key, keylen);
    for (;; msg += 64, len -= 64) {
        HMACBlock(msg, static_cast<uint8_t>(len < 64 ? (len < 0 ? 0 : len) : 64));
        if (len < 64) break;
    }
    HMACDone();
}

}  // namespace corvane
