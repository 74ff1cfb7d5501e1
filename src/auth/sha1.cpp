#include "auth/sha1.hpp"

#include <cstring>

namespace corvane {

thread_local Sha1State shadigest;
thread_local std::array<uint32_t, 16> message;

namespace {

constexpr uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// One block of message into H0..H4, expanding the schedule in place in the
// sixteen words of message (circular schedule).
void SHA1() {
    uint32_t a = shadigest.h[0], b = shadigest.h[1], c = shadigest.h[2];
    uint32_t d = shadigest.h[3], e = shadigest.h[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t& w = message[t & 15];
        if (t >= 16)
            w = rotl(message[(t + 13) & 15] ^ message[(t + 8) & 15] ^ message[(t + 2) & 15] ^ w, 1);
        uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d), k = 0x5A827999;
        } else if (t < 40) {
            f = b ^ c ^ d, k = 0x6ED9EBA1;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d, k = 0xCA62C1D6;
        }
        const uint32_t temp = rotl(a, 5) + f + e + k + w;
        e = d, d = c, c = rotl(b, 30), b = a, a = temp;
    }
    shadigest.h[0] += a, shadigest.h[1] += b, shadigest.h[2] += c;
    shadigest.h[3] += d, shadigest.h[4] += e;
}

// One call of at most 64 bytes: a full block, or the completing last block.
void feed(const uint8_t* data, unsigned n) {
    message.fill(0);
    for (unsigned k = 0; k < n; ++k) message[k / 4] |= uint32_t{data[k]} << (24 - 8 * (k % 4));
    shadigest.count = static_cast<uint16_t>(shadigest.count + n);
    if (n == 64) {
        SHA1();
        return;
    }
    message[n / 4] |= 0x80u << (24 - 8 * (n % 4));
    const uint32_t bits = uint32_t{shadigest.count} * 8;
    if (n >= 56) {  // no room for the length: it goes into a block of its own
        SHA1();
        for (unsigned i = 0; i < 15; ++i) message[i] = 0;
    }
    message[15] = bits;
    SHA1();
}

}  // namespace

void SHA1Init() {
    shadigest.h[0] = 0x67452301;
    shadigest.h[1] = 0xEFCDAB89;
    shadigest.h[2] = 0x98BADCFE;
    shadigest.h[3] = 0x10325476;
    shadigest.h[4] = 0xC3D2E1F0;
    shadigest.count = 0;
}

// No caller passes more than 64 bytes. A longer call is split into full
// blocks, and a remainder that is not a whole block completes the message,
// so its digest is the standard one when it is the last call.
void SHA1Block(const uint8_t* data, uint8_t len) {
    unsigned n = len;
    for (; n > 64; n -= 64, data += 64) feed(data, 64);
    feed(data, n);
}

void SHA1Done() {
    for (uint32_t& h : shadigest.h) {
        const uint8_t be[4] = {uint8_t(h >> 24), uint8_t(h >> 16), uint8_t(h >> 8), uint8_t(h)};
        std::memcpy(&h, be, 4);
    }
}

// A negative length hashes the empty message. Beyond SHA1_MAX_BYTES the byte
// count wraps and the digest is not the standard one.
void SHA1Once(const uint8_t* data, int len) {
    SHA1Init();
    for (;; data += 64, len -= 64) {
        SHA1Block(data, static_cast<uint8_t>(len < 64 ? (len < 0 ? 0 : len) : 64));
        if (len < 64) break;
    }
    SHA1Done();
}

const uint8_t* sha1_digest() { return reinterpret_cast<const uint8_t*>(shadigest.h); }

}  // namespace corvane
