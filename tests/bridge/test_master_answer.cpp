// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <vector>

#include "bridge/master_reader.hpp"
#include "master/voice_frame.hpp"
#include "support/udp.hpp"
#include "test_master_reader_support.hpp"

namespace corvane {
namespace {

// Drives the master reader over loopback sockets with datagrams too short to be voice frames, and
// watches the login timer and what reaches the repeater. SetUp fills the context before starting
// the reader. Each deliver() sends one datagram to the audio socket, runs one reader turn to
// consume it, then flushes held packets, so the effects can be checked straight after it returns.
struct MasterAnswer : testing::Test {
    test::UdpSocket audio;
    test::UdpSocket master;
    test::UdpSocket motorola;
    test::UdpSocket repeater;
    test::UdpSocket stranger{0, "127.0.0.2"};
    LinkState link;
    SharedAddress from;
    MasterReaderState state;
    MasterReaderContext ctx;
    const uint8_t key[20] = {};

    void SetUp() override {
        from.store(repeater.addr());
        ctx.audio_sock = audio.fd();
        ctx.master_ip = master.addr().sin_addr.s_addr;
        ctx.link = &link;
        ctx.motorola_sock = motorola.fd();
        ctx.from = &from;
        ctx.key = key;
        master_reader_start(state, ctx);
    }
    void deliver(const test::UdpSocket& sender, const std::vector<uint8_t>& d) {
        sender.send_to(audio, d);
        EXPECT_EQ(master_reader_turn(state, ctx), MasterTurn::datagram);
        test::flush_master_reader(state, ctx);  // a packet that had to wait goes out too
    }
};

TEST_F(MasterAnswer, OnlyOneByteFromTheMasterRefreshesARunningLogin) {
    deliver(master, {0x41});
    EXPECT_EQ(link.master_timer, 0) << "an answer never logs in";
    // The timer has to be non-zero for an answer to count; 7 is simply distinct from the 15 that a
    // refresh sets.
    link.master_timer = 7;
    deliver(stranger, {0x41});
    deliver(master, {0x41, 0x41});
    EXPECT_EQ(link.master_timer, 7);
    deliver(master, {0x41});
    EXPECT_EQ(link.master_timer, 15);
    EXPECT_EQ(link.master_online, 0);

    // Works on a copy, so the fixture's own context keeps its valid socket.
    MasterReaderContext closed = ctx;
    closed.audio_sock = -1;
    EXPECT_EQ(master_reader_turn(state, closed), MasterTurn::failed);
}

TEST_F(MasterAnswer, ShortDatagramsNeverReadWhatAnEarlierFrameLeftBehind) {
    // A frame that would be converted, then datagrams shorter than a frame:
    // none of them may be taken for the frame still lying in the buffer.
    const VoiceFrame header = start_hyt;
    testing::internal::CaptureStdout();
    deliver(master, std::vector<uint8_t>(header.begin(), header.end()));
    testing::internal::GetCapturedStdout();
    // Proves that this frame really is converted, and empties the queue, so anything found later
    // must come from the short datagrams.
    ASSERT_EQ(repeater.drain().size(), 1u);
    link.master_timer = 3;
    deliver(master, {});
    deliver(master, std::vector<uint8_t>(header.begin(), header.begin() + 40));
    EXPECT_EQ(link.master_timer, 3);
    deliver(master, {0x00});
    EXPECT_EQ(link.master_timer, 15);
    EXPECT_TRUE(repeater.drain().empty());
    const sockaddr_in sender = master.addr();
    // Calls the handler directly to pass a length of its own choosing. The sender is the master,
    // so only the length can keep the buffer's contents from being forwarded.
    master_reader_handle(state, ctx, sender, 300);  // more than the buffer holds
    EXPECT_TRUE(repeater.drain().empty());
}

}  // namespace
}  // namespace corvane
