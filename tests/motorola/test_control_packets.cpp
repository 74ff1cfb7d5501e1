// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <span>

#include "auth/openssl_ref.hpp"
#include "motorola/control_packets.hpp"
#include "motorola/signing.hpp"

namespace corvane {
namespace {

using test::Bytes;

// Checks the signed control packets byte for byte against hand-written bodies and a separately
// computed trailer. Signing writes the peer ID and trailer into shared packet globals, so the
// fixture first reloads them from their templates; the expected layouts then view those same
// globals, and the tests compare, recompute and verify them.
const Bytes kKey = {0x6B, 0x1F, 0x00, 0x93, 0x5A, 0xC2, 0x11, 0xE0, 0x7D, 0x42,
                    0x08, 0xFF, 0x3C, 0x91, 0x27, 0xB4, 0x66, 0x0D, 0xA5, 0x19};

class ControlPackets : public testing::Test {
protected:
    void SetUp() override {
        start = start_template;
        start2 = start2_template;
        start_hb = start_hb_template;
        peer_95 = peer_95_template;
        peer_99 = peer_99_template;
        dereg = dereg_template;
    }
};

// Expected body bytes; bytes 1..4 are the peer ID.
struct Layout {
    const char* name;
    // A view of the global packet, not a copy, so signing again changes what it shows.
    std::span<const uint8_t> packet;
    Bytes body;
};

std::vector<Layout> layouts(const Bytes& id) {
    // Takes the body by value and overwrites the four zeros after the opcode, so id must hold
    // exactly four bytes.
    auto with_id = [&](Bytes b) {
        std::copy(id.begin(), id.end(), b.begin() + 1);
        return b;
    };
    return {
        {"start", start, with_id({0x90, 0, 0, 0, 0, 0x62, 0x00, 0x00, 0x80, 0x5C, 0x04, 0x03, 0x04, 0x00})},
        {"start2", start2, with_id({0x92, 0, 0, 0, 0})},
        {"start_hb", start_hb, with_id({0x96, 0, 0, 0, 0, 0x62, 0x00, 0x00, 0x80, 0x5C, 0x04, 0x03, 0x04, 0x00})},
        {"peer_95", peer_95, with_id({0x95, 0, 0, 0, 0, 0x04, 0x04, 0x04, 0x00})},
        {"peer_99", peer_99, with_id({0x99, 0, 0, 0, 0, 0x62, 0x00, 0x00, 0xE0, 0x1C})},
        {"dereg", dereg, with_id({0x9A, 0, 0, 0, 0})},
    };
}

// Peer ID 0 is what an out-of-range MyBridgeID leaves; it is signed all the same.
TEST_F(ControlPackets, SignedBytesMatchLayoutAndIndependentTrailer) {
    for (const Bytes& id : {Bytes{0x00, 0x12, 0xD6, 0x87}, Bytes{0, 0, 0, 0}, Bytes{0x00, 0xFF, 0xFF, 0xFE}}) {
        // Reloads the templates for each ID, so bytes left by the previous round cannot hide a
        // field that signing failed to write.
        SetUp();
        sign_control_templates(id.data(), kKey.data());
        for (const Layout& l : layouts(id)) {
            SCOPED_TRACE(testing::Message() << l.name << " id " << int(id[3]));
            // Must abort on a mismatch, because the loops below index the packet by the expected
            // sizes: 14 body bytes plus a 10-byte trailer make 24 for start.
            ASSERT_EQ(l.packet.size(), l.body.size() + TRAILER_LEN);
            for (std::size_t i = 0; i < l.body.size(); ++i) EXPECT_EQ(l.packet[i], l.body[i]) << "byte " << i;
            // Computed over the expected body, not the packet, so a wrong packet byte cannot
            // cancel out; only the first TRAILER_LEN bytes are compared.
            const test::Digest mac = test::ref_hmac(kKey, l.body);
            for (std::size_t i = 0; i < TRAILER_LEN; ++i)
                EXPECT_EQ(l.packet[l.body.size() + i], mac[i]) << "trailer byte " << i;
            EXPECT_TRUE(verify_packet(l.packet.data(), l.packet.size(), kKey.data()));
        }
    }
}

TEST_F(ControlPackets, StartAndKeepAliveDifferOnlyInOpcodeAndTrailer) {
    const uint8_t id[4] = {0x00, 0x00, 0x30, 0x39};
    sign_control_templates(id, kKey.data());
    for (std::size_t i = 1; i < START_BODY; ++i) EXPECT_EQ(start[i], start_hb[i]) << i;
    EXPECT_NE(start[0], start_hb[0]);
    // The opcode is part of the signed body, so 0x90 and 0x96 give different trailers.
    EXPECT_FALSE(std::equal(start.begin() + START_BODY, start.end(), start_hb.begin() + START_BODY));
}

TEST_F(ControlPackets, OtherKeyDoesNotVerify) {
    const uint8_t id[4] = {0x00, 0x01, 0x02, 0x03};
    sign_control_templates(id, kKey.data());
    Bytes other = kKey;
    // One flipped bit, 0x6B to 0x2B, must be enough to fail every packet.
    other[0] ^= 0x40;
    for (const Layout& l : layouts(Bytes(id, id + 4)))
        EXPECT_FALSE(verify_packet(l.packet.data(), l.packet.size(), other.data())) << l.name;
}

}  // namespace
}  // namespace corvane
