// SPDX-License-Identifier: GPL-2.0-or-later
// The 62005 listener sleeps in listener_wait until a datagram arrives; each
// wake-up is followed by the turn that logs it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/heartbeat.hpp"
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
    ListenerState state;
    while (logged < 2 && listener_wait(service.fd(), 5000)) logged += listener_turn(state, service.fd(), 0);
    sender.join();
    EXPECT_FALSE(listener_wait(service.fd(), 30));  // nothing left behind
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Local_Repeater_rdac \nLocal_Repeater_rdac \n");
    EXPECT_EQ(logged, 2);
}

// Any host can send to 62005: at most ten lines in any second of the daemon's
// clock, the rest counted and summed up in one line a minute, also when the
// flood has stopped (the idle thread turns by its deadline).
TEST(ListenerLimit, TenLinesASecondAndOneSummaryAMinute) {
    test::UdpSocket service;
    test::UdpSocket peer;
    ListenerState state;
    const auto feed = [&](int datagrams, int64_t at_us) {
        for (int i = 0; i < datagrams; ++i) peer.send_to(service, Bytes(20, 7));
        int read = 0;
        while (listener_wait(service.fd(), 500) && read < datagrams) read += listener_turn(state, service.fd(), at_us);
        EXPECT_EQ(read, datagrams);
    };
    const auto lines = [](const std::string& out, const std::string& text) {
        int n = 0;
        for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
        return n;
    };
    constexpr int64_t s = 1'000'000;
    testing::internal::CaptureStdout();
    EXPECT_EQ(listener_deadline(state, 100 * s), 100 * s + WAIT_BOUND_US);  // nothing to report: the bound
    feed(30, 100 * s + 10);      // 10 logged, 20 counted
    feed(5, 100 * s + 900'000);  // the same second: all counted
    feed(12, 101 * s);           // a new second: 10 more logged
    EXPECT_EQ(listener_deadline(state, 101 * s), 101 * s + WAIT_BOUND_US);
    EXPECT_EQ(state.lines.next_summary_s(), 160);
    EXPECT_FALSE(listener_turn(state, service.fd(), 159 * s));  // not a minute yet
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(lines(out, "Local_Repeater_rdac \n"), 20);
    EXPECT_EQ(lines(out, "not logged"), 0);

    testing::internal::CaptureStdout();
    EXPECT_EQ(listener_deadline(state, 158 * s), 160 * s);  // the summary wakes the thread
    EXPECT_FALSE(listener_turn(state, service.fd(), 160 * s));
    EXPECT_FALSE(listener_turn(state, service.fd(), 161 * s));  // once
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "27 more datagrams on 62005 not logged\n");  // plain on a pipe: no priority prefix
    EXPECT_EQ(state.lines.next_summary_s(), -1);
}

}  // namespace
}  // namespace corvane
