// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The identification thread's turn and wait driven on loopback sockets and a
// fake clock; shared by its own tests and the supervisor's login tests.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/config.hpp"
#include "core/monotonic.hpp"
#include "core/wakeup.hpp"
#include "master/rdac.hpp"
#include "support/udp.hpp"

namespace corvane {

using Bytes = std::vector<uint8_t>;

inline Config config_with(const char* call, uint32_t rptr_id, uint32_t bridge_id) {
    Config c;
    std::snprintf(c.RptrCall, sizeof c.RptrCall, "%s", call);
    c.RptrID = rptr_id;
    c.RptrQRGtx = 439100000;
    c.RptrQRGrx = -2;
    for (int i = 0; i < 4; ++i) c.MyBridgeID[i] = static_cast<uint8_t>(bridge_id >> (24 - 8 * i));
    return c;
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

}  // namespace corvane
