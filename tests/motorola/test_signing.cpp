// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <thread>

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

bool trailer_is(const Bytes& p, std::size_t body_len, const Bytes& key) {
    const test::Digest mac = test::ref_hmac(key, p.data(), body_len);
    return std::equal(mac.begin(), mac.begin() + TRAILER_LEN, p.begin() + static_cast<std::ptrdiff_t>(body_len));
}

// A fresh random key for every body length 0..200, so each call refills the
// thread's keyed states; the trailer and its verification follow each key.
TEST_F(Signing, NewKeyEveryCallMatchesOpenSsl) {
    for (std::size_t n = 0; n <= 200; ++n) {
        SCOPED_TRACE(n);
        const Bytes k = test::random_bytes(rng, NETWORK_KEY_LEN);
        Bytes p = test::random_bytes(rng, n + TRAILER_LEN);
        sign_packet(p.data(), static_cast<unsigned>(n), k.data());
        EXPECT_TRUE(trailer_is(p, n, k));
        EXPECT_EQ(verify(p, k), n > 0);  // an empty body leaves a 10-byte packet
    }
}

// Keys alternating on one thread, among them keys differing from the last one
// in a single first, middle or last byte, and a key changed in place in the
// same buffer: each call must use the key it is given.
TEST_F(Signing, SwitchingKeysOnOneThreadUsesEachKey) {
    std::vector<Bytes> keys = {key, key, key, key};
    keys[1][0] ^= 0x01;
    keys[2][9] ^= 0x80;
    keys[3][19] ^= 0x01;
    keys.push_back(test::random_bytes(rng, NETWORK_KEY_LEN));
    const Bytes body = test::random_bytes(rng, 57);
    std::vector<Bytes> packets;
    for (const Bytes& k : keys) {
        Bytes p = body;
        p.resize(body.size() + TRAILER_LEN);
        sign_packet(p.data(), 57, k.data());
        EXPECT_TRUE(trailer_is(p, 57, k));
        packets.push_back(p);
    }
    for (int round = 0; round < 3; ++round)
        for (std::size_t i = 0; i < keys.size(); ++i)
            for (std::size_t j = 0; j < keys.size(); ++j)
                EXPECT_EQ(verify(packets[i], keys[j]), i == j) << "packet " << i << " key " << j;

    Bytes buf = key;
    Bytes p = packets[0];
    sign_packet(p.data(), 57, buf.data());
    buf[19] ^= 0x01;  // same address, other contents
    sign_packet(p.data(), 57, buf.data());
    EXPECT_TRUE(trailer_is(p, 57, keys[3]));
    EXPECT_TRUE(verify(p, buf));
    EXPECT_FALSE(verify(p, key));
}

// Two threads sign and verify at once, each with its own key; every trailer is
// checked against OpenSSL, so a keyed state leaking from one thread to the
// other shows as a wrong trailer.
TEST_F(Signing, TwoThreadsWithDifferentKeysStayCorrect) {
    constexpr int kRounds = 20000;
    struct Job {
        Bytes key;
        std::vector<Bytes> packets;  // bodies of 14, 52, 57 and 66 bytes, signed by OpenSSL
        int failures = 0;
    };
    Job jobs[2];
    for (Job& j : jobs) {
        j.key = test::random_bytes(rng, NETWORK_KEY_LEN);
        for (std::size_t n : {14, 52, 57, 66}) {
            Bytes p = test::random_bytes(rng, n);
            const test::Digest mac = test::ref_hmac(j.key, p);
            p.insert(p.end(), mac.begin(), mac.begin() + TRAILER_LEN);
            j.packets.push_back(p);
        }
    }
    auto work = [](Job& j, const Bytes& other_key) {
        for (int r = 0; r < kRounds; ++r) {
            const Bytes& want = j.packets[static_cast<std::size_t>(r) % j.packets.size()];
            Bytes p = want;
            std::fill(p.end() - TRAILER_LEN, p.end(), 0);
            sign_packet(p.data(), static_cast<unsigned>(p.size() - TRAILER_LEN), j.key.data());
            if (p != want) ++j.failures;
            if (!verify_packet(want.data(), want.size(), j.key.data())) ++j.failures;
            if (r % 64 == 0 && verify_packet(want.data(), want.size(), other_key.data())) ++j.failures;
        }
    };
    std::thread t0(work, std::ref(jobs[0]), std::cref(jobs[1].key));
    std::thread t1(work, std::ref(jobs[1]), std::cref(jobs[0].key));
    t0.join();
    t1.join();
    EXPECT_EQ(jobs[0].failures, 0);
    EXPECT_EQ(jobs[1].failures, 0);
}

}  // namespace
}  // namespace corvane
