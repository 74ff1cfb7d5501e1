// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <thread>

#include "auth/hmac.hpp"
#include "auth/openssl_ref.hpp"

namespace corvane {
namespace {

using test::Bytes;
using test::Digest;
using test::hmac_once;
using test::hmac_steps;

// Every message length 0..200, once with a random key of 0..64 bytes and once
// with a 20-byte key like the network key.
TEST(Hmac, StepsAndOnceMatchOpenSslForRandomKeysAndEveryLength) {
    std::mt19937 rng(0x4D4143);
    for (std::size_t n = 0; n <= 200; ++n) {
        const Bytes m = test::random_bytes(rng, n);
        for (const Bytes& key : {test::random_bytes(rng, rng() % 65), test::random_bytes(rng, 20)}) {
            SCOPED_TRACE(testing::Message() << "len " << n << " key " << key.size());
            const Digest want = test::ref_hmac(key, m);
            EXPECT_EQ(hmac_steps(key, m), want);
            EXPECT_EQ(hmac_once(key, m), want);
        }
    }
}

TEST(Hmac, LargestMessageWithinByteCount) {
    std::mt19937 rng(11);
    const Bytes key = test::random_bytes(rng, 20), m = test::random_bytes(rng, HMAC_MAX_MESSAGE);
    EXPECT_EQ(hmac_once(key, m), test::ref_hmac(key, m));
}

// A shorter key after a long one: every byte of hmackey must be rebuilt.
TEST(Hmac, PreviousHmacWithOtherKeyLeavesNoTrace) {
    std::mt19937 rng(5);
    const Bytes long_key(64, 0xFF), short_key = test::random_bytes(rng, 3), m = test::random_bytes(rng, 30);
    hmac_once(long_key, m);
    EXPECT_EQ(hmac_steps(short_key, m), test::ref_hmac(short_key, m));

    HMACInit(short_key.data(), 3);
    for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(hmackey[i], (i < 3 ? short_key[i] : 0) ^ 0x36) << i;
    HMACBlock(m.data(), 30);
    HMACDone();
    for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(hmackey[i], (i < 3 ? short_key[i] : 0) ^ 0x5C) << i;
}

// The precomputed keyed states give the same HMAC as the streaming path, for
// keys of every kind (empty, network-key size, a full block, hashed first) and
// every message length across the one- and two-compression last blocks.
TEST(Hmac, KeyStatesMatchOpenSslForRandomKeysAndEveryLength) {
    std::mt19937 rng(0x4B5354);
    for (std::size_t n = 0; n <= 200; ++n) {
        const Bytes m = test::random_bytes(rng, n);
        const std::size_t any_len = rng() % 65;
        for (std::size_t klen : {std::size_t{0}, std::size_t{20}, any_len, std::size_t{64}, std::size_t{80}}) {
            const Bytes key = test::random_bytes(rng, klen);
            SCOPED_TRACE(testing::Message() << "len " << n << " key " << klen);
            const HmacKeyStates ks = hmac_key_states(key.data(), static_cast<uint8_t>(klen));
            Digest got;
            hmac_with_states(ks, m.data(), n, got.data(), static_cast<unsigned>(got.size()));
            EXPECT_EQ(got, test::ref_hmac(key, m));
        }
    }
}

// A short output is the prefix of the HMAC and nothing past it is written.
TEST(Hmac, KeyStatesWriteOnlyTheBytesAsked) {
    std::mt19937 rng(17);
    const Bytes key = test::random_bytes(rng, 20), m = test::random_bytes(rng, 57);
    const Digest want = test::ref_hmac(key, m);
    const HmacKeyStates ks = hmac_key_states(key.data(), 20);
    for (unsigned k : {0u, 1u, 10u, 19u}) {
        Digest out;
        out.fill(0xEE);
        hmac_with_states(ks, m.data(), m.size(), out.data(), k);
        for (unsigned i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], i < k ? want[i] : 0xEE) << k << " " << i;
    }
}

// The keyed-state path runs in the middle of a streaming HMAC without disturbing it.
TEST(Hmac, KeyStatesLeaveTheStreamingStateAlone) {
    std::mt19937 rng(23);
    const Bytes k1 = test::random_bytes(rng, 20), k2 = test::random_bytes(rng, 20);
    const Bytes m1 = test::random_bytes(rng, 100), m2 = test::random_bytes(rng, 66);
    HMACInit(k1.data(), 20);
    HMACBlock(m1.data(), 64);
    const HmacKeyStates ks = hmac_key_states(k2.data(), 20);
    Digest inner;
    hmac_with_states(ks, m2.data(), m2.size(), inner.data(), 20);
    HMACBlock(m1.data() + 64, 36);
    HMACDone();
    EXPECT_EQ(test::digest(), test::ref_hmac(k1, m1));
    EXPECT_EQ(inner, test::ref_hmac(k2, m2));
}

// Each thread hashes on its own state: interleaved step-by-step HMACs and
// hashes in four threads all come out right.
TEST(Hmac, ConcurrentThreadsKeepSeparateState) {
    constexpr int kThreads = 4, kRounds = 3000;
    struct Job {
        Bytes key, msg;
        Digest want_hmac, want_sha;
        int failures = 0;
    };
    std::vector<Job> jobs(kThreads);
    std::mt19937 rng(99);
    for (auto& j : jobs) {
        j.key = test::random_bytes(rng, 20);
        j.msg = test::random_bytes(rng, 50 + rng() % 100);
        j.want_hmac = test::ref_hmac(j.key, j.msg);
        j.want_sha = test::ref_sha1(j.msg);
    }
    std::vector<std::thread> threads;
    for (auto& j : jobs)
        threads.emplace_back([&j] {
            for (int r = 0; r < kRounds; ++r) {
                if (hmac_steps(j.key, j.msg) != j.want_hmac) ++j.failures;
                if (r % 2 == 0) {
                    SHA1Once(j.msg.data(), static_cast<int>(j.msg.size()));
                    if (test::digest() != j.want_sha) ++j.failures;
                }
            }
        });
    for (auto& t : threads) t.join();
    for (const auto& j : jobs) EXPECT_EQ(j.failures, 0);
}

}  // namespace
}  // namespace corvane
