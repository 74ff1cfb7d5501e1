// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "auth/openssl_ref.hpp"
#include "auth/sha1.hpp"

namespace corvane {
namespace {

using test::Bytes;
using test::Digest;
using test::sha1_once;
using test::sha1_steps;

TEST(Sha1, EdgeLengthsFedAsBlocksAndShortLastCall) {
    std::mt19937 rng(55);
    for (std::size_t n : {0, 55, 56, 63, 64, 119, 120}) {
        SCOPED_TRACE(n);
        const Bytes m = test::random_bytes(rng, n);
        EXPECT_EQ(sha1_steps(m), test::ref_sha1(m));
        EXPECT_EQ(shadigest.count, n);
    }
}

TEST(Sha1, StepsAndOnceMatchOpenSslForEveryLengthUpTo200) {
    std::mt19937 rng(0x5A1);
    for (std::size_t n = 0; n <= 200; ++n) {
        SCOPED_TRACE(n);
        const Bytes m = test::random_bytes(rng, n);
        const Digest want = test::ref_sha1(m);
        EXPECT_EQ(sha1_steps(m), want);
        EXPECT_EQ(sha1_once(m), want);
    }
}

// 65535 bytes is the most the 16-bit count holds; the bit length then needs more than 16 bits.
TEST(Sha1, LargestMessageWithinByteCount) {
    std::mt19937 rng(7);
    const Bytes m = test::random_bytes(rng, SHA1_MAX_BYTES);
    EXPECT_EQ(sha1_once(m), test::ref_sha1(m));
}

TEST(Sha1, CallsBeyondTheLimits) {
    std::mt19937 rng(3);
    const Bytes m = test::random_bytes(rng, 200);
    // A long call is split into blocks; a non-multiple of 64 completes the message.
    SHA1Init();
    SHA1Block(m.data(), 130);
    SHA1Done();
    EXPECT_EQ(test::digest(), test::ref_sha1(Bytes(m.begin(), m.begin() + 130)));
    SHA1Init();
    SHA1Block(m.data(), 128);
    SHA1Block(m.data() + 128, 0);
    SHA1Done();
    EXPECT_EQ(test::digest(), test::ref_sha1(Bytes(m.begin(), m.begin() + 128)));
    // A negative length hashes the empty message.
    SHA1Once(m.data(), -5);
    EXPECT_EQ(test::digest(), test::ref_sha1({}));
}

}  // namespace
}  // namespace corvane
