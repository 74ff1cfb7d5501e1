// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "daemon/stop.hpp"
#include "support/udp.hpp"

namespace corvane {
namespace {

// Blocks the stop signals in this thread for the test and restores the mask after.
class StopSignals : public testing::Test {
protected:
    // The thread's mask as it was before SetUp; TearDown puts exactly this back, so a signal that
    // was already blocked stays blocked.
    sigset_t old{};
    void SetUp() override {
        const sigset_t set = stop_signals();
        // A blocked signal stays pending until wait_for_stop takes it. Unblocked, the default
        // action of SIGTERM or SIGINT would end the whole test process. Threads started by a test
        // inherit this mask.
        pthread_sigmask(SIG_BLOCK, &set, &old);
    }
    void TearDown() override {
        // Nothing may stay pending once the mask is lifted.
        const sigset_t set = stop_signals();
        // A timeout of 0 only polls. Each pass takes one pending signal, so with both SIGTERM and
        // SIGINT pending the loop body runs twice and the third call returns 0.
        while (wait_for_stop(set, 0) != 0) {
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
};

double seconds_of(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

TEST_F(StopSignals, WaitTimesOutWithoutASignal) {
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(wait_for_stop(stop_signals(), 200), 0);
    const double waited = seconds_of(std::chrono::steady_clock::now() - t0);
    EXPECT_GE(waited, 0.19);
    EXPECT_LT(waited, 0.5);
}

TEST_F(StopSignals, PendingOrArrivingStopSignalEndsTheWaitAtOnce) {
    for (const int signo : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signo);
        // Already pending (it came while the supervisor was busy with a turn).
        pthread_kill(pthread_self(), signo);
        // This wait also consumes the signal, so the next one can only be ended by the sender
        // thread.
        EXPECT_EQ(wait_for_stop(stop_signals(), 5000), signo);
        // Arriving during the wait.
        const pthread_t waiter = pthread_self();
        // The lambda holds references to waiter and signo, so the thread must be joined before
        // this pass of the loop ends.
        std::thread sender([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            pthread_kill(waiter, signo);
        });
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(wait_for_stop(stop_signals(), 5000), signo);
        // The signal comes after about 100 ms; the bound of 1 s leaves room for a slow machine yet
        // stays far below the 5000 ms timeout.
        EXPECT_LT(seconds_of(std::chrono::steady_clock::now() - t0), 1.0);
        sender.join();
    }
}

const std::vector<uint8_t> kDereg = {0x9A, 0x00, 0x27, 0xFA, 0xC3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

TEST(AnnounceStop, SendsTheDeregistrationOnceAndSaysSo) {
    test::UdpSocket repeater;
    test::UdpSocket daemon;
    testing::internal::CaptureStdout();
    announce_stop(SIGTERM, kDereg, daemon.fd(), repeater.addr(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    const auto got = repeater.drain(100);
    // Must stop the test on failure, since got[0] is read next.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], kDereg);
    // The first 24 characters may be anything but a line break. regex_match has to cover the whole
    // output, so a second line would fail too.
    const std::regex line(".{24} Corvane stops on SIGTERM: de-registration sent to the repeater 127\\.0\\.0\\.1:" +
                          std::to_string(repeater.port()) + "\n");
    EXPECT_TRUE(std::regex_match(out, line)) << out;
}

// The Motorola socket did not open (start-up stopped early), or no packet was given.
TEST(AnnounceStop, WithoutARepeaterLinkOnlyTheLine) {
    test::UdpSocket repeater;
    test::UdpSocket daemon;
    const struct {
        int fd;
        std::span<const uint8_t> packet;
    } cases[] = {{-1, kDereg}, {daemon.fd(), {}}};
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        announce_stop(SIGINT, c.packet, c.fd, repeater.addr(), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(std::regex_match(out, std::regex(".{24} Corvane stops on SIGINT: no repeater link to de-register\n")))
            << out;
    }
    // One drain after the loop covers both cases, as they share this repeater socket.
    EXPECT_TRUE(repeater.drain(100).empty());
}

}  // namespace
}  // namespace corvane
