// SPDX-License-Identifier: GPL-2.0-or-later
// The login is recorded before its datagram leaves: the master's answer can
// reach the 62006 reader before the supervisor runs again after the send, and
// an answer to a login not yet recorded would be lost. This binary's own
// sendto sees the link state at the very moment the login goes out.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <string>

#include "daemon/supervisor.hpp"
#include "support/udp.hpp"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CORVANE_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CORVANE_SANITIZED 1
#endif

#ifndef CORVANE_SANITIZED
namespace corvane {
namespace {

// Set while a test watches: the state read when a one-byte datagram is sent.
std::atomic<const LinkState*> watched{nullptr};
std::atomic<int32_t> online_at_send{-1};
std::atomic<int32_t> timer_at_send{-1};

}  // namespace
}  // namespace corvane

// The sanitizers intercept sendto themselves; there this check is left out.
extern "C" ssize_t sendto(int fd, const void* buf, size_t len, int flags, const struct sockaddr* to, socklen_t tolen) {
    using Real = ssize_t (*)(int, const void*, size_t, int, const struct sockaddr*, socklen_t);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "sendto"));
    if (const corvane::LinkState* l = corvane::watched.load(); l != nullptr && len == 1) {
        corvane::online_at_send = l->master_online.load();
        corvane::timer_at_send = l->master_timer.load();
    }
    return real(fd, buf, len, flags, to, tolen);
}
#endif

namespace corvane {
namespace {

TEST(SupervisorLogin, IsRecordedBeforeItsDatagramLeaves) {
#ifdef CORVANE_SANITIZED
    GTEST_SKIP() << "sendto is the sanitizer's here";
#else
    test::UdpSocket master;
    test::UdpSocket daemon;
    LinkState link;
    link.motorola_repeater_online = 20;
    watched = &link;
    testing::internal::CaptureStdout();
    supervisor_turn(link, daemon.fd(), master.addr(), "127.0.0.1", 0);
    const std::string out = testing::internal::GetCapturedStdout();
    watched = nullptr;
    ASSERT_EQ(master.drain(5).size(), 1u) << out;
    EXPECT_EQ(online_at_send.load(), 1) << "an answer arriving now would find the login";
    EXPECT_EQ(timer_at_send.load(), 30);
#endif
}

}  // namespace
}  // namespace corvane
