// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/config.hpp"
#include "core/monotonic.hpp"
#include "core/wakeup.hpp"
#include "master/listener.hpp"
#include "master/rdac.hpp"
#include "master/rdac_fixture.hpp"
#include "support/udp.hpp"

namespace corvane {
namespace {

// The UTF-16LE text of a field: characters until the first zero unit, and the
// number of units after it that are not zero.
std::string field_text(const uint8_t* p, size_t units, int* stray = nullptr) {
    std::string s;
    size_t i = 0;
    for (; i < units && (p[2 * i] | p[2 * i + 1]); ++i) {
        EXPECT_EQ(p[2 * i + 1], 0) << "high byte of unit " << i;
        s += static_cast<char>(p[2 * i]);
    }
    int nonzero = 0;
    for (; i < units; ++i) nonzero += (p[2 * i] | p[2 * i + 1]) != 0;
    if (stray != nullptr) *stray = nonzero;
    return s;
}

TEST(RdacPackets, FixedBytes) {
    const RdacPackets p = complete_rdac(config_with("DL1AB", 1, 2), "Qorm MM 0.95");
    const Bytes head225 = {0x7E, 0x04, 0x00, 0x00, 0x10, 0x20, 0x00, 0x03, 0x00, 0xE1,
                           0x56, 0xC9, 0x02, 0xD4, 0x82, 0xCE, 0x00, 0x00};
    EXPECT_EQ(Bytes(p.rdac225.begin(), p.rdac225.begin() + 18), head225);
    const uint8_t id_le[4] = {RDAC_REPEATER_ID & 0xFF, (RDAC_REPEATER_ID >> 8) & 0xFF,
                              (RDAC_REPEATER_ID >> 16) & 0xFF, RDAC_REPEATER_ID >> 24};
    EXPECT_EQ(std::memcmp(&p.rdac225[18], id_le, 4), 0);
    EXPECT_EQ(std::memcmp(&p.rdac225[216], id_le, 4), 0);
    EXPECT_EQ(p.rdac225[22], 0x02);
    EXPECT_EQ(p.rdac225[23], 0x00);
    EXPECT_EQ(Bytes(p.rdac225.begin() + 220, p.rdac225.end()), (Bytes{0x01, 0x00, 0x00, 0x7D, 0x03}));
    int stray = 0;
    EXPECT_EQ(field_text(&p.rdac225[24], 16, &stray), "D5.05.09.005");
    EXPECT_EQ(stray, 0);
    EXPECT_EQ(field_text(&p.rdac225[184], 16, &stray), RDAC_SERIAL);
    EXPECT_EQ(std::strlen(RDAC_SERIAL), 10u);
    EXPECT_EQ(stray, 0);

    const Bytes head71 = {0x7E, 0x04, 0x00, 0x00, 0x10, 0x20, 0x00, 0x04, 0x00, 0x47,
                          0x69, 0x5A, 0x02, 0xD4, 0x82, 0x34, 0x00, 0x00};
    EXPECT_EQ(Bytes(p.rdac71.begin(), p.rdac71.begin() + 18), head71);
    EXPECT_EQ(Bytes(p.rdac71.begin() + 22, p.rdac71.begin() + 29), (Bytes{0x02, 0x01, 0, 0, 0, 0, 0}));
    EXPECT_EQ(p.rdac71[69], 0xE8);
    EXPECT_EQ(p.rdac71[70], 0x03);
}

TEST(RdacPackets, TextFieldsFromTheConfiguration) {
    for (const char* call : {"DL1AB", "DB0ABCDE", "ABC"}) {
        const RdacPackets p = complete_rdac(config_with(call, 1, 2), "Qorm MM 0.95");
        int stray = 0;
        EXPECT_EQ(field_text(&p.rdac225[88], 16, &stray), call);
        EXPECT_EQ(stray, 0);
        EXPECT_EQ(field_text(&p.rdac71[37], 16, &stray), call);
        EXPECT_EQ(stray, 0);
        EXPECT_EQ(field_text(&p.rdac225[56], 16, &stray), "Qorm MM 0.95");
        EXPECT_EQ(stray, 0);
        EXPECT_EQ(field_text(&p.rdac225[120], 32, &stray), "MotGw-000G0000-001000-U1-0-B");
        EXPECT_EQ(stray, 0);
    }
}

TEST(RdacPackets, IdsAndFrequencies) {
    const RdacPackets p = complete_rdac(config_with("DL1AB", 16777215, 2), "Qorm MM 0.95");
    EXPECT_EQ(Bytes(p.rdac71.begin() + 18, p.rdac71.begin() + 22), (Bytes{0xFF, 0xFF, 0xFF, 0x02}));
    // 439100000 = 0x1A2C2260; -2 = 0xFFFFFFFE, each least significant byte first
    EXPECT_EQ(Bytes(p.rdac71.begin() + 29, p.rdac71.begin() + 37),
              (Bytes{0x60, 0x22, 0x2C, 0x1A, 0xFE, 0xFF, 0xFF, 0xFF}));
    const RdacPackets q = complete_rdac(config_with("DL1AB", 0x030201, 0x0A0B0C0D), "Qorm MM 0.95");
    EXPECT_EQ(Bytes(q.rdac71.begin() + 18, q.rdac71.begin() + 22), (Bytes{0x01, 0x02, 0x03, 0x0D}));
}


TEST_F(RdacCycle, UnacknowledgedLoginSendsFourPairsSixSecondsApart) {
    link.master_online = 1;
    link.Start_rdac = 1;
    EXPECT_EQ(turn(), "") << "the login's turn begins the first pause";
    EXPECT_EQ(next, 6 * kSecond);
    now_us = 6 * kSecond - 1;
    EXPECT_EQ(turn(), "");
    EXPECT_EQ(next, 6 * kSecond) << "an early turn (a datagram, a signal) leaves the pause as it was";
    const std::string out = run_cycle();
    EXPECT_EQ(out, "Local_Repeater_rdac 2\nLocal_Repeater_rdac 3\nLocal_Repeater_rdac 4\nLocal_Repeater_rdac 0\n");
    EXPECT_EQ(pairs_at, (std::vector<int64_t>{6 * kSecond, 12 * kSecond, 18 * kSecond, 24 * kSecond}));
    for (int i = 0; i < 4; ++i) expect_pair();
    EXPECT_TRUE(master.drain().empty());
    EXPECT_EQ(next, NO_DEADLINE) << "idle: nothing timed left";
    EXPECT_EQ(link.Start_rdac, 0);
}

TEST_F(RdacCycle, AcknowledgementEndsTheCycleAfterThePairItFollows) {
    link.master_online = 1;
    link.Start_rdac = 1;
    turn();
    now_us = next;
    EXPECT_EQ(turn(), "Local_Repeater_rdac 2\n");
    ack_from(master);  // arrives during the next 6 s wait and wakes the thread
    now_us += kSecond;
    EXPECT_EQ(turn(), "") << "read at once, it takes effect right after the next pair";
    EXPECT_EQ(link.Start_rdac, 3);
    now_us = next;
    EXPECT_EQ(turn(), "Local_Repeater_rdac 3\nLocal_Repeater_rdac \n");
    EXPECT_EQ(link.Start_rdac, 0);
    EXPECT_EQ(next, NO_DEADLINE);
    expect_pair();
    expect_pair();
    EXPECT_TRUE(master.drain().empty());
}

// A flood on 62007 is read in bounded batches (a cut-short turn asks to run
// again at once), and an acknowledgement behind it still counts.
TEST_F(RdacCycle, AcknowledgementBehindJunkCounts) {
    link.master_online = 1;
    link.Start_rdac = 1;
    turn();
    const int64_t due = next;
    for (int i = 0; i < RDAC_READS_PER_TURN + 5; ++i) master.send_to(rdac, Bytes(23, 1));
    ack_from(master);
    now_us = kSecond;
    turn();
    EXPECT_EQ(next, now_us) << "more waits";
    turn();
    EXPECT_EQ(next, due) << "read out: back to the pause";
    now_us = due;
    EXPECT_EQ(turn(), "Local_Repeater_rdac 2\nLocal_Repeater_rdac \n");
    EXPECT_EQ(link.Start_rdac, 0);
}

TEST_F(RdacCycle, OtherDatagramsChangeNothing) {
    test::UdpSocket stranger(0, "127.0.0.2");
    link.Start_rdac = 0;
    link.master_online = 0;
    ack_from(master);  // logged out
    EXPECT_EQ(turn(), "");
    link.master_online = 1;
    link.Start_rdac = 3;
    turn();
    ack_from(stranger);  // not the master
    now_us = next;
    turn();
    ack_from(master, 23);  // wrong length
    run_cycle();
    EXPECT_EQ(link.Start_rdac, 0);  // ran out after its own sends, not by an acknowledgement
    EXPECT_EQ(pairs_at.size(), 2u);
}

TEST_F(RdacIdle, DatagramsWakeItAndAreReadAsBefore) {
    // An acknowledgement while logged in but between cycles is read and logged,
    // and leaves the counter at 0.
    link.master_online = 1;
    ack_from(master);
    EXPECT_TRUE(wait(2000));
    EXPECT_EQ(turn(), "Local_Repeater_rdac \n");
    EXPECT_EQ(link.Start_rdac, 0);
    // Logged out, or from another address: read and dropped without a word.
    test::UdpSocket stranger(0, "127.0.0.2");
    link.master_online = 0;
    ack_from(master);
    EXPECT_TRUE(wait(2000));
    EXPECT_EQ(turn(), "");
    link.master_online = 1;
    ack_from(stranger);
    EXPECT_TRUE(wait(2000));
    EXPECT_EQ(turn(), "");
    EXPECT_FALSE(wait(30));  // each datagram was read by its turn
    EXPECT_TRUE(master.drain().empty());
    EXPECT_EQ(link.Start_rdac, 0);
}

TEST_F(RdacIdle, WithoutAWakeupDescriptorItLooksForALoginEveryFiftyMilliseconds) {
    close(ctx.wake_fd);
    ctx.wake_fd = -1;
    int64_t took = 0;
    EXPECT_FALSE(wait(-1, &took));
    EXPECT_GE(took, RDAC_IDLE_POLL_US / 1000 - 1);
    EXPECT_LT(took, 1000);
    ctx.wake_fd = wakeup_open();  // closed by TearDown
}

// Each acknowledgement logs a line, and its source is easily forged: at most
// ten a second, the rest summed up once a minute, the acknowledgement itself
// taken every time.
TEST_F(RdacIdle, AcknowledgementLinesAtMostTenASecond) {
    link.master_online = 1;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 25; ++i) ack_from(master);
    EXPECT_TRUE(wait(2000));
    now_us = 50 * kSecond;
    EXPECT_EQ(rdac_turn(packets, state, ctx, now_us), NO_DEADLINE);  // all 25 read
    EXPECT_EQ(state.lines.next_summary_s(), 110);
    now_us = 109 * kSecond;
    rdac_turn(packets, state, ctx, now_us);  // not a minute yet
    now_us = 110 * kSecond;
    rdac_turn(packets, state, ctx, now_us);
    const std::string out = testing::internal::GetCapturedStdout();
    std::string want;
    for (int i = 0; i < 10; ++i) want += "Local_Repeater_rdac \n";
    EXPECT_EQ(out, want + "15 more datagrams on 62007 not logged\n");
}

TEST(Listener, LogsEveryDatagram) {
    test::UdpSocket service;
    test::UdpSocket peer;
    ListenerState state;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(listener_turn(state, service.fd(), 0));
    peer.send_to(service, Bytes(100, 1));
    pollfd p{service.fd(), POLLIN, 0};
    poll(&p, 1, 500);
    EXPECT_TRUE(listener_turn(state, service.fd(), 0));
    EXPECT_FALSE(listener_turn(state, -1, 0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Local_Repeater_rdac \n");
}

}  // namespace
}  // namespace corvane
