// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim_clock.hpp"

#include <signal.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace corvane::sim {

namespace {

// Keeps the run's time base and turns signals into flags that the run polls. clock_start() stores
// a monotonic instant which seconds_since_start() subtracts, so it has to be called first; the
// wall clock is read separately, for log stamps. The handlers do no more than set g_stop or count
// up g_go, and the work is left to the code that asks for them.
timespec g_start{};
volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_go = 0;

void on_stop_signal(int) { g_stop = 1; }
void on_go_signal(int) { g_go = g_go + 1; }

}  // namespace

void clock_start() { clock_gettime(CLOCK_MONOTONIC, &g_start); }

double seconds_since_start() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond part may be negative and the sum is still right: from 5 s 900000000 ns to 7 s
    // 100000000 ns gives 2 - 0.8 = 1.2.
    return static_cast<double>(now.tv_sec - g_start.tv_sec) +
           static_cast<double>(now.tv_nsec - g_start.tv_nsec) / 1e9;
}

timeval wall_now() {
    timeval now{};
    gettimeofday(&now, nullptr);
    return now;
}

void wall_time_text(const timeval& when, char (&out)[24]) {
    tm local{};
    localtime_r(&when.tv_sec, &local);
    std::snprintf(out, sizeof out, "%02d:%02d:%02d.%06d", local.tm_hour % 100, local.tm_min % 100,
                  local.tm_sec % 100, static_cast<int>(when.tv_usec % 1000000));
}

void wall_time_text(char (&out)[24]) { wall_time_text(wall_now(), out); }

void install_stop_signals() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    action.sa_handler = on_go_signal;
    sigaction(SIGUSR1, &action, nullptr);
}

int take_go_signals() {
    // Signals come seconds apart; one arriving between the read and the reset is not lost
    // for long: it is read again at the next call.
    const int n = g_go;
    g_go = g_go - n;
    return n;
}

bool stop_requested() { return g_stop != 0; }

void request_stop() { g_stop = 1; }

void sleep_until(double until) {
    while (!stop_requested()) {
        const double left = until - seconds_since_start();
        if (left <= 0) return;
        // Naps last at most 50 ms, so a stop request ends the wait soon: 0.12 s left means naps of
        // 50, 50 and about 20 ms.
        usleep(left > 0.05 ? 50000 : static_cast<useconds_t>(left * 1e6));
    }
}

}  // namespace corvane::sim
