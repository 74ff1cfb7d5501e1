// SPDX-License-Identifier: GPL-2.0-or-later
// Every thread that sends to the master or checks that a datagram is the
// master's reads the shared address at that moment: once the supervisor stores
// a new one, the next send goes there and the old address is a stranger.
#include <gtest/gtest.h>

#include <vector>

#include "bridge/master_reader.hpp"
#include "core/config.hpp"
#include "master/rdac.hpp"
#include "motorola/link_reader.hpp"
#include "support/reader_context.hpp"
#include "support/udp.hpp"
#include "test_master_reader_support.hpp"

namespace corvane {
namespace {

// Two masters on one port: the name's old address and its new one.
struct MovedMaster : testing::Test {
    test::UdpSocket old_master{0, "127.0.0.1"};
    test::UdpSocket new_master{old_master.port(), "127.0.0.2"};
    MasterAddress shared;
    LinkState link;

    void SetUp() override { shared.store(old_master.addr().sin_addr.s_addr); }
    void move() { shared.store(new_master.addr().sin_addr.s_addr); }
};

TEST_F(MovedMaster, LinkReaderSendsToTheCurrentAddress) {
    test::UdpSocket daemon, audio, repeater;
    SharedAddress from;
    ReaderContext ctx = test::reader_context(daemon, audio, repeater, old_master, nullptr, link, from);
    ctx.master = &shared;
    const uint8_t a = MASTER_LOGIN;
    send_to_master(ctx, &a, 1);
    move();
    send_to_master(ctx, &a, 1);
    send_to_master(ctx, &a, 1);
    EXPECT_EQ(old_master.drain().size(), 1u);
    EXPECT_EQ(new_master.drain().size(), 2u);

    MasterAddress unknown;  // a name not resolved yet: nothing is sent
    ctx.master = &unknown;
    send_to_master(ctx, &a, 1);
    EXPECT_TRUE(old_master.drain().empty());
    EXPECT_TRUE(new_master.drain().empty());
}

TEST_F(MovedMaster, MasterReaderTakesAnswersFromTheCurrentAddressOnly) {
    test::UdpSocket audio, motorola, repeater;
    SharedAddress from;
    from.store(repeater.addr());
    const uint8_t key[20] = {};
    MasterReaderContext ctx;
    ctx.audio_sock = audio.fd();
    ctx.master_ip = 0;  // stands only without a shared address
    ctx.master = &shared;
    ctx.link = &link;
    ctx.motorola_sock = motorola.fd();
    ctx.from = &from;
    ctx.key = key;
    static MasterReaderState state;
    master_reader_start(state, ctx);
    const auto answer = [&](const test::UdpSocket& sender) {
        link.master_timer = 7;
        sender.send_to(audio, {0x41});
        EXPECT_EQ(master_reader_turn(state, ctx), MasterTurn::datagram);
        return link.master_timer == 15;
    };
    EXPECT_TRUE(answer(old_master));
    EXPECT_FALSE(answer(new_master));
    move();
    EXPECT_FALSE(answer(old_master)) << "the old address is no longer the master's";
    EXPECT_TRUE(answer(new_master));
}

TEST_F(MovedMaster, RdacPairGoesAndItsAcknowledgementComesFromTheCurrentAddress) {
    test::UdpSocket audio, rdac;
    Config cfg;
    const RdacPackets packets = complete_rdac(cfg, "Qorm MM 0.95");
    RdacContext ctx;
    ctx.audio_sock = audio.fd();
    ctx.rdac_sock = rdac.fd();
    ctx.master_rdac = old_master.addr();
    ctx.master = &shared;
    ctx.link = &link;
    RdacState state;
    link.master_online = 1;
    link.Start_rdac = 1;
    testing::internal::CaptureStdout();
    int64_t now = 0;
    rdac_turn(packets, state, ctx, now);  // the pause before the first pair
    move();
    now += RDAC_PAIR_GAP_US;
    rdac_turn(packets, state, ctx, now);  // the first pair, to the new address
    old_master.send_to(rdac, std::vector<uint8_t>(RDAC_ACK_LEN, 0));
    rdac_turn(packets, state, ctx, now);
    const int32_t after_old = link.Start_rdac;
    new_master.send_to(rdac, std::vector<uint8_t>(RDAC_ACK_LEN, 0));
    rdac_turn(packets, state, ctx, now);            // read during the next pause
    rdac_turn(packets, state, ctx, now + RDAC_PAIR_GAP_US);  // takes effect after its pair
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(old_master.drain().empty());
    EXPECT_GE(new_master.drain().size(), 2u);
    EXPECT_GT(after_old, 0) << "an acknowledgement from the old address ends nothing";
    EXPECT_EQ(link.Start_rdac, 0) << "the new master's does";
}

}  // namespace
}  // namespace corvane
