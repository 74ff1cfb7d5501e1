#include <gtest/gtest.h>

#include <vector>

#include "bridge/master_reader.hpp"
#include "support/udp.hpp"

namespace corvane {
namespace {

TEST(MasterAnswer, OnlyOneByteFromTheMasterRefreshesARunningLogin) {
    test::UdpSocket audio;
    test::UdpSocket master;
    test::UdpSocket stranger(0, "127.0.0.2");
    LinkState link;
    MasterReaderState state;
    MasterReaderContext ctx{audio.fd(), master.addr().sin_addr.s_addr, &link};
    auto deliver = [&](const test::UdpSocket& from, size_t len) {
        from.send_to(audio, std::vector<uint8_t>(len, 0x41));
        EXPECT_TRUE(master_reader_turn(state, ctx));
    };

    deliver(master, 1);
    EXPECT_EQ(link.master_timer, 0) << "an answer never logs in";
    link.master_timer = 7;
    deliver(stranger, 1);
    deliver(master, 2);
    EXPECT_EQ(link.master_timer, 7);
    deliver(master, 1);
    EXPECT_EQ(link.master_timer, 15);
    EXPECT_EQ(link.master_online, 0);

    MasterReaderContext closed{-1, 0, &link};
    EXPECT_FALSE(master_reader_turn(state, closed));
}

}  // namespace
}  // namespace corvane
