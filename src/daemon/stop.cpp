// SPDX-License-Identifier: GPL-2.0-or-later
#include "daemon/stop.hpp"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdio>

#include "core/log_time.hpp"
#include "core/sockets.hpp"

namespace corvane {

namespace {

const char* signal_name(int signo) {
    switch (signo) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    default: return "a signal";
    }
}

}  // namespace

sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

void block_stop_signals() {
    // A blocked signal stays pending instead of ending the process by its default action, so
    // wait_for_stop can still collect it.
    const sigset_t set = stop_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int wait_for_stop(const sigset_t& signals, int timeout_ms) {
    // The nanosecond part has to stay below one second, hence the split: 1500 ms gives 1 s and
    // 500,000,000 ns.
    timespec left{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000L};
    const int signo = sigtimedwait(&signals, nullptr, &left);
    // sigtimedwait returns -1 on a timeout and also when another signal's handler interrupts it,
    // so 0 can come back before timeout_ms has passed.
    return signo > 0 ? signo : 0;
}

void announce_stop(int signo, std::span<const uint8_t> dereg, int motorola_sock, const sockaddr_in& repeater,
                   std::time_t now) {
    LogTime stamp;
    log_time(stamp, now);
    // Both cases still print a stop line, but nothing is sent.
    if (motorola_sock < 0 || dereg.empty()) {
        std::printf("%s Corvane stops on %s: no repeater link to de-register\n", stamp, signal_name(signo));
        return;
    }
    send_datagram(motorola_sock, repeater, dereg.data(), dereg.size());
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &repeater.sin_addr, ip, sizeof ip);
    std::printf("%s Corvane stops on %s: de-registration sent to the repeater %s:%u\n", stamp, signal_name(signo), ip,
                ntohs(repeater.sin_port));
}

}  // namespace corvane
