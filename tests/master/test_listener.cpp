// SPDX-License-Identifier: GPL-2.0-or-later
// The 62005 listener sleeps in listener_wait until a datagram arrives; each
// wake-up is followed by the turn that logs it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "master/listener.hpp"
#include "support/udp.hpp"

namespace corvane {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(ListenerWait, SleepsUntilADatagramThenEachTurnLogsOne) {
    test::UdpSocket service;
    test::UdpSocket peer;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(listener_wait(service.fd(), 80));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(70));

    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        peer.send_to(service, Bytes(100, 1));
        peer.send_to(service, Bytes(1, 0));
    });
    testing::internal::CaptureStdout();
    int logged = 0;
    // As the thread body runs: wait, then one turn; two datagrams, two lines.
    while (logged < 2 && listener_wait(service.fd(), 5000)) logged += listener_turn(service.fd());
    sender.join();
    EXPECT_FALSE(listener_wait(service.fd(), 30));  // nothing left behind
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Local_Repeater_rdac \nLocal_Repeater_rdac \n");
    EXPECT_EQ(logged, 2);
}

}  // namespace
}  // namespace corvane
