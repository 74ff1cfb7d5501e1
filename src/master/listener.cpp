// SPDX-License-Identifier: GPL-2.0-or-later
#include "master/listener.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdio>

#include "core/heartbeat.hpp"
#include "core/log_priority.hpp"
#include "core/monotonic.hpp"
#include "core/sockets.hpp"
#include "core/terminal.hpp"
#include "core/wakeup.hpp"

namespace corvane {

namespace {
// Whole seconds, rounded down for a monotonic time: 1,999,999 us gives 1.
int64_t seconds_of(int64_t us) { return us / 1'000'000; }
}  // namespace

bool listener_turn(ListenerState& state, int service_sock, int64_t now_us) {
    bool read = false;
    if (service_sock >= 0) {
        uint8_t buffer[224];
        // An empty datagram is consumed but counts as not read, just like an error or an empty
        // queue; bytes past 224 are cut off, as the content is not used.
        read = recv(service_sock, buffer, sizeof buffer, MSG_DONTWAIT) >= 1;
        if (read && state.lines.take(seconds_of(now_us))) std::printf("Local_Repeater_rdac \n");
    }
    // Outside the socket branch, so a due summary is logged even on a turn that read nothing.
    if (const unsigned n = state.lines.summary(seconds_of(now_us)); n > 0)
        log_line(Severity::warning, "%u more datagrams on 62005 not logged\n", n);
    return read;
}

int64_t listener_deadline(const ListenerState& state, int64_t now_us) {
    const int64_t s = state.lines.next_summary_s();
    // A negative s means no summary is pending; otherwise seconds become microseconds, 120 giving
    // 120,000,000.
    return bounded_deadline(s < 0 ? NO_DEADLINE : s * 1'000'000, now_us);
}

bool listener_wait(int service_sock, int timeout_ms) {
    pollfd p{service_sock, POLLIN, 0};
    // A poll error also returns false; a negative descriptor is ignored, so the call just sleeps
    // out its timeout.
    return poll(&p, 1, timeout_ms) > 0;
}

void* localrepeater_handler(void*) {
    std::printf("%s", ansi("\033[0;33m"));
    std::printf("Start Local Repeater Modul  V1.34\n");
    std::printf("%s", ansi("\033[0m"));
    ListenerState state;
    for (;;) {
        const int64_t now = monotonic_now_us();
        heartbeats.stamp(Worker::listener, now);
        listener_wait(sockets.Local_Repeater_srv_sock, poll_timeout_ms(listener_deadline(state, now), now));
        // The clock is read again because the wait may have outlasted the earlier value.
        listener_turn(state, sockets.Local_Repeater_srv_sock, monotonic_now_us());
    }
}

}  // namespace corvane
