// SPDX-License-Identifier: GPL-2.0-or-later
// Published vectors (FIPS 180 / RFC 3174 for SHA-1, RFC 2202 for HMAC-SHA1):
// they need no reference library, so they run on every target.
#include <gtest/gtest.h>

#include "auth/hash_helpers.hpp"

namespace corvane {
namespace {

using test::Bytes;
using test::hmac_once;
using test::hmac_steps;
using test::sha1_once;
using test::sha1_steps;

// Known-answer checks for SHA-1 and HMAC-SHA1. Each table row holds an input and its expected
// digest in hex; digest_from_hex turns that into the form the helpers return. Every row goes
// through both the stepwise and the one-shot helper, so a fault in only one of the two call paths
// shows as a single failing line, while a wrong table entry fails both.
TEST(Sha1, StandardVectors) {
    const struct {
        Bytes msg;
        const char* hex;
    } cases[] = {
        {{}, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {test::text("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d"},
        // 56 bytes: the last block takes the two-compression path.
        {test::text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {test::text("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrs"
                    "mnopqrstnopqrstu"),
         "a49b2446a02c645bf419f995b67091253a04a259"},
        {[] {
             Bytes b;
             // 80 rounds of 8 bytes make 640 bytes, exactly ten 64-byte blocks. No message bytes
             // are left over, so the padding fills a block of its own.
             for (int i = 0; i < 80; ++i) b.insert(b.end(), {'0', '1', '2', '3', '4', '5', '6', '7'});
             return b;
         }(),
         "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
    };
    for (const auto& c : cases) {
        // The sizes 0, 3, 56, 112 and 640 all differ, so the length alone tells which row failed.
        SCOPED_TRACE(c.msg.size());
        EXPECT_EQ(sha1_steps(c.msg), test::digest_from_hex(c.hex));
        EXPECT_EQ(sha1_once(c.msg), test::digest_from_hex(c.hex));
    }
}

TEST(Hmac, Rfc2202Vectors) {
    Bytes key4(25);
    // The key bytes run from 1 to 25, not from 0 to 24, hence the + 1.
    for (int i = 0; i < 25; ++i) key4[i] = static_cast<uint8_t>(i + 1);
    const struct {
        Bytes key, msg;
        const char* hex;
    } cases[] = {
        {Bytes(20, 0x0b), test::text("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
        {test::text("Jefe"), test::text("what do ya want for nothing?"), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {Bytes(20, 0xaa), Bytes(50, 0xdd), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {key4, Bytes(50, 0xcd), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {Bytes(20, 0x0c), test::text("Test With Truncation"), "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        // 80-byte keys are hashed first.
        {Bytes(80, 0xaa), test::text("Test Using Larger Than Block-Size Key - Hash Key First"),
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {Bytes(80, 0xaa), test::text("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
        {{}, {}, "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d"},  // empty key, empty message
    };
    for (const auto& c : cases) {
        // Message and key lengths repeat between rows here, so the expected digest names the
        // failing row instead.
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(hmac_steps(c.key, c.msg), test::digest_from_hex(c.hex));
        EXPECT_EQ(hmac_once(c.key, c.msg), test::digest_from_hex(c.hex));
    }
}

}  // namespace
}  // namespace corvane
