#include <gtest/gtest.h>

#include "auth/hmac.hpp"
#include "auth/openssl_ref.hpp"
#include "motorola/signing.hpp"

namespace corvane {
namespace {

using test::Bytes;

class Signing : public testing::Test {
protected:
    std::mt19937 rng{2024};
    const Bytes key = test::random_bytes(rng, 20);

    // A signed packet of body_len + 10 bytes.
    Bytes signed_packet(std::size_t body_len) {
        Bytes p = test::random_bytes(rng, body_len + TRAILER_LEN);
        sign_packet(p.data(), static_cast<unsigned>(body_len), key.data());
        return p;
    }
    bool verify(const Bytes& p, const Bytes& k) { return verify_packet(p.data(), p.size(), k.data()); }
};

// Control bodies, voice bodies, and the 64-byte boundary of the piecewise feed.
TEST_F(Signing, TrailerIsHmacPrefixAndNothingElseIsWritten) {
    for (std::size_t n : {1, 5, 9, 10, 14, 52, 54, 56, 57, 63, 64, 65, 66, 130}) {
        SCOPED_TRACE(n);
        Bytes buf = test::random_bytes(rng, n);
        const Bytes body = buf;
        buf.resize(n + TRAILER_LEN + 8, 0xEE);
        sign_packet(buf.data(), static_cast<unsigned>(n), key.data());
        const test::Digest mac = test::ref_hmac(key, body);
        EXPECT_TRUE(std::equal(body.begin(), body.end(), buf.begin()));
        EXPECT_TRUE(std::equal(mac.begin(), mac.begin() + TRAILER_LEN, buf.begin() + n));
        for (std::size_t i = n + TRAILER_LEN; i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xEE) << i;
    }
}

TEST_F(Signing, EveryBodyByteIsCovered) {
    for (std::size_t len : {15, 24, 76}) {  // 76: voice burst E, body fed as 64 + 2
        SCOPED_TRACE(len);
        const Bytes p = signed_packet(len - TRAILER_LEN);
        ASSERT_TRUE(verify(p, key));
        for (std::size_t i = 0; i < len - TRAILER_LEN; ++i) {
            Bytes q = p;
            q[i] ^= 0x01;
            EXPECT_FALSE(verify(q, key)) << "byte " << i;
            sign_packet(q.data(), static_cast<unsigned>(len - TRAILER_LEN), key.data());
            EXPECT_FALSE(std::equal(q.end() - TRAILER_LEN, q.end(), p.end() - TRAILER_LEN)) << "byte " << i;
        }
    }
}

TEST_F(Signing, AlteredTrailerOrWrongKeyFails) {
    const Bytes p = signed_packet(57);
    for (std::size_t i = 57; i < p.size(); ++i) {
        Bytes q = p;
        q[i] ^= 0x80;
        EXPECT_FALSE(verify(q, key)) << "byte " << i;
    }
    Bytes other = key;
    other[19] ^= 0x01;
    EXPECT_FALSE(verify(p, other));
}

// Nothing of 10 bytes or fewer passes, not even the trailer of an empty body.
TEST_F(Signing, TenBytesOrFewerAlwaysFail) {
    const test::Digest empty_mac = test::ref_hmac(key, {});
    const Bytes ten(empty_mac.begin(), empty_mac.begin() + TRAILER_LEN);
    for (std::size_t n = 0; n <= TRAILER_LEN; ++n) EXPECT_FALSE(verify(Bytes(ten.end() - n, ten.end()), key)) << n;
    EXPECT_TRUE(verify(signed_packet(1), key));
}

// Bodies the byte count cannot hold are refused, even with the right trailer.
TEST_F(Signing, BodiesBeyondTheHashLimitFail) {
    EXPECT_TRUE(verify(signed_packet(HMAC_MAX_MESSAGE), key));
    Bytes p = test::random_bytes(rng, HMAC_MAX_MESSAGE + 1);
    const test::Digest mac = test::ref_hmac(key, p);
    p.insert(p.end(), mac.begin(), mac.begin() + TRAILER_LEN);
    EXPECT_FALSE(verify(p, key));
}

}  // namespace
}  // namespace corvane
