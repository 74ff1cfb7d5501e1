// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/wakeup.hpp"
#include "daemon/supervisor.hpp"
#include "master/keepalive.hpp"
#include "support/udp.hpp"

namespace corvane {
namespace {

// Drives supervisor turns against a loopback "master" and records the login turns.
class Supervisor : public testing::Test {
protected:
    test::UdpSocket master;
    test::UdpSocket daemon;
    LinkState link;
    int turn_no = 0;
    std::vector<int> logins;

    void turn() {
        testing::internal::CaptureStdout();
        supervisor_turn(link, daemon.fd(), master.addr(), "127.0.0.1", 0);
        const std::string out = testing::internal::GetCapturedStdout();
        const auto got = master.drain(5);
        if (!got.empty()) {
            EXPECT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0], std::vector<uint8_t>{0x41});
            EXPECT_NE(out.find(" Sende Anmeldung an DMR Master  IP:127.0.0.1\n"), std::string::npos);
            logins.push_back(turn_no);
        } else {
            EXPECT_EQ(out, "");
        }
        ++turn_no;
    }
};

TEST_F(Supervisor, NoLoginWhileRepeaterSilent) {
    for (int i = 0; i < 5; ++i) turn();
    EXPECT_TRUE(logins.empty());
    EXPECT_EQ(link.master_online, 0);
}

TEST_F(Supervisor, UnansweredLoginsAre29TurnsApart) {
    for (int i = 0; i < 70; ++i) {
        link.motorola_repeater_online = 20;  // the repeater keeps answering
        turn();
        if (i == 0) {
            EXPECT_EQ(link.master_timer, 29);
            EXPECT_EQ(link.Start_rdac, 1);
        }
    }
    EXPECT_EQ(logins, (std::vector<int>{0, 29, 58}));
}

TEST_F(Supervisor, AnswerHoldsLoginFor14Turns) {
    link.motorola_repeater_online = 20;
    turn();
    ASSERT_EQ(logins.size(), 1u);
    // Answers every 13 turns keep the login; one gap of 14 turns loses it.
    for (int round = 0; round < 3; ++round) {
        master_answer(link);
        EXPECT_EQ(link.master_timer, 15);
        for (int i = 0; i < 13; ++i) {
            link.motorola_repeater_online = 20;
            turn();
        }
        EXPECT_EQ(link.master_online, 1);
    }
    master_answer(link);
    for (int i = 0; i < 14; ++i) {
        link.motorola_repeater_online = 20;
        turn();
    }
    EXPECT_EQ(link.master_online, 0);
    EXPECT_EQ(link.master_timer, 0);
    EXPECT_EQ(logins.size(), 1u);
}

TEST_F(Supervisor, AnswerNeverLogsIn) {
    master_answer(link);
    EXPECT_EQ(link.master_timer, 0);
    link.master_timer = 7;
    master_answer(link);
    EXPECT_EQ(link.master_timer, 15);
    EXPECT_EQ(link.master_online, 0);
}

TEST_F(Supervisor, SilentRepeaterGivesOneExtraLoginThenNone) {
    link.motorola_repeater_online = 20;
    for (int i = 0; i < 40; ++i) {
        if (link.master_online == 1) master_answer(link);  // the master answers
        turn();
    }
    // Login at turn 0; the count reaches 1 on turn 18, which drops the login;
    // turn 19 still sees 1, logs in once more, then the count reaches 0.
    EXPECT_EQ(logins, (std::vector<int>{0, 19}));
    EXPECT_EQ(link.motorola_repeater_online, 0);
    EXPECT_EQ(link.master_online, 0);
}

TEST_F(Supervisor, EveryLoginRestartsTheRdacCycle) {
    link.motorola_repeater_online = 20;
    turn();
    link.Start_rdac = 3;  // a cycle in progress
    for (int i = 0; i < 29; ++i) {
        link.motorola_repeater_online = 20;
        turn();
    }
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(link.Start_rdac, 1);
}

// The thread that sends the identification sleeps until a login: every login,
// and nothing else, must wake it, on the descriptor the daemon's own loop uses.
TEST_F(Supervisor, EveryLoginAndNothingElseSignalsTheRdacWakeup) {
    const int wake = rdac_wakeup_fd();
    ASSERT_GE(wake, 0);
    wakeup_drain(wake);
    std::vector<int> signalled;
    for (int i = 0; i < 40; ++i) {
        link.motorola_repeater_online = i < 35 ? 20 : 0;
        turn();
        if (wakeup_drain(wake)) signalled.push_back(i);
    }
    EXPECT_EQ(logins, (std::vector<int>{0, 29}));
    EXPECT_EQ(signalled, logins);
}

TEST(Wakeup, SignalsCollapseUntilDrained) {
    const int fd = wakeup_open();
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(wakeup_drain(fd));
    wakeup_signal(fd);
    wakeup_signal(fd);
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 1);
    EXPECT_TRUE(wakeup_drain(fd));
    EXPECT_FALSE(wakeup_drain(fd));
    EXPECT_EQ(poll(&p, 1, 0), 0);
    close(fd);
    wakeup_signal(-1);
    EXPECT_FALSE(wakeup_drain(-1));
    EXPECT_EQ(rdac_wakeup_fd(), rdac_wakeup_fd());
}

}  // namespace
}  // namespace corvane
