// SPDX-License-Identifier: GPL-2.0-or-later
// The supervisor's login wakes the identification thread.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "daemon/supervisor.hpp"
#include "master/rdac_fixture.hpp"
#include "support/udp.hpp"

namespace corvane {
namespace {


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

}  // namespace
}  // namespace corvane
