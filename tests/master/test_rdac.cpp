// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/config.hpp"
#include "core/monotonic.hpp"
#include "core/supervisor.hpp"
#include "core/wakeup.hpp"
#include "master/listener.hpp"
#include "master/rdac.hpp"
#include "support/udp.hpp"

namespace corvane {
namespace {

using Bytes = std::vector<uint8_t>;

Config config_with(const char* call, uint32_t rptr_id, uint32_t bridge_id) {
    Config c;
    std::snprintf(c.RptrCall, sizeof c.RptrCall, "%s", call);
    c.RptrID = rptr_id;
    c.RptrQRGtx = 439100000;
    c.RptrQRGrx = -2;
    for (int i = 0; i < 4; ++i) c.MyBridgeID[i] = static_cast<uint8_t>(bridge_id >> (24 - 8 * i));
    return c;
}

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

class RdacCycle : public testing::Test {
protected:
    static constexpr int64_t kSecond = 1'000'000;
    test::UdpSocket audio;   // the daemon's 62006 socket
    test::UdpSocket rdac;    // the daemon's 62007 socket
    test::UdpSocket master;  // the master's 62007
    LinkState link;
    RdacPackets packets = complete_rdac(config_with("DL1AB", 1, 2), "Qorm MM 0.95");
    RdacContext ctx;
    RdacState state;
    int64_t now_us = 0;         // the thread's monotonic clock, moved by the tests
    int64_t next = NO_DEADLINE;  // what the last turn returned
    std::vector<int64_t> pairs_at;  // when each turn that printed a line ran

    void SetUp() override {
        ctx.audio_sock = audio.fd();
        ctx.rdac_sock = rdac.fd();
        ctx.master_rdac = master.addr();
        ctx.master_ip = master.addr().sin_addr.s_addr;
        ctx.link = &link;
    }
    std::string turn() {
        testing::internal::CaptureStdout();
        next = rdac_turn(packets, state, ctx, now_us);
        std::string out = testing::internal::GetCapturedStdout();
        if (!out.empty()) pairs_at.push_back(now_us);
        return out;
    }
    // Turns at each deadline the previous turn returned, until none is left.
    std::string run_cycle() {
        std::string out;
        for (int i = 0; i < 8 && next != NO_DEADLINE; ++i) {
            now_us = next;
            out += turn();
        }
        return out;
    }
    void expect_pair() {
        EXPECT_EQ(master.receive(), Bytes(packets.rdac225.begin(), packets.rdac225.end()));
        EXPECT_EQ(master.receive(), Bytes(packets.rdac71.begin(), packets.rdac71.end()));
    }
    void ack_from(const test::UdpSocket& sender, size_t len = RDAC_ACK_LEN) {
        sender.send_to(rdac, Bytes(len, 0x55));
        pollfd p{rdac.fd(), POLLIN, 0};
        poll(&p, 1, 500);
    }
};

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

// Between turns the thread sleeps in rdac_wait; these drive the wait and the
// turn that follows it, as the thread body does.
class RdacIdle : public RdacCycle {
protected:
    void SetUp() override {
        RdacCycle::SetUp();
        ctx.wake_fd = wakeup_open();
        ASSERT_GE(ctx.wake_fd, 0);
    }
    void TearDown() override { close(ctx.wake_fd); }
    // Whether input ended the wait before timeout_ms (-1: none), and how long it took.
    bool wait(int timeout_ms, int64_t* took_ms = nullptr) {
        const auto t0 = std::chrono::steady_clock::now();
        const int64_t until = timeout_ms < 0 ? NO_DEADLINE : monotonic_now_us() + int64_t{timeout_ms} * 1000;
        const bool woken = rdac_wait(ctx, until);
        const auto dt = std::chrono::steady_clock::now() - t0;
        if (took_ms != nullptr) *took_ms = std::chrono::duration_cast<std::chrono::milliseconds>(dt).count();
        return woken;
    }
};

TEST_F(RdacIdle, SleepsUntilTheSupervisorLogsIn) {
    int64_t took = 0;
    EXPECT_FALSE(wait(80, &took));
    EXPECT_GE(took, 79) << "never before its deadline";
    EXPECT_EQ(turn(), "");  // nothing to do: no pair, nothing read
    EXPECT_EQ(next, NO_DEADLINE);

    // The login comes from the supervisor thread while this one waits, without a deadline.
    test::UdpSocket master_audio;
    link.motorola_repeater_online = 20;
    testing::internal::CaptureStdout();
    std::thread supervisor([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        supervisor_turn(link, audio.fd(), master_audio.addr(), "127.0.0.1", 0, ctx.wake_fd);
    });
    const bool woken = wait(-1, &took);
    supervisor.join();
    const std::string login = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(woken);
    EXPECT_LT(took, 2000);
    EXPECT_NE(login.find("Sende Anmeldung an DMR Master"), std::string::npos);
    EXPECT_EQ(link.Start_rdac, 1);

    // The cycle then runs on its deadlines: four pairs, 6 s apart.
    turn();
    EXPECT_EQ(run_cycle(),
              "Local_Repeater_rdac 2\nLocal_Repeater_rdac 3\nLocal_Repeater_rdac 4\nLocal_Repeater_rdac 0\n");
    for (int i = 0; i < 4; ++i) expect_pair();
    EXPECT_TRUE(master.drain().empty());
    // The login's signal was taken: idle again, the thread sleeps again.
    EXPECT_FALSE(wait(30));
}

TEST_F(RdacIdle, ALoginBeforeTheWaitIsNotMissed) {
    link.motorola_repeater_online = 20;
    test::UdpSocket master_audio;
    testing::internal::CaptureStdout();
    supervisor_turn(link, audio.fd(), master_audio.addr(), "127.0.0.1", 0, ctx.wake_fd);
    testing::internal::GetCapturedStdout();
    int64_t took = 0;
    EXPECT_TRUE(wait(-1, &took));
    EXPECT_LT(took, 100);
    EXPECT_FALSE(wait(30)) << "drained";
    turn();
    EXPECT_EQ(next, 6 * kSecond) << "the cycle's first pause";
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
