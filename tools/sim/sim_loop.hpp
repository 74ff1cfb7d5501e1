// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The simulators' main loop: play the steps when due, hand over readable
// sockets, send what a role has due (voice packets), end at the run time, a
// stop step or a stop signal.
#include <unistd.h>

#include "sim_clock.hpp"
#include "sim_log.hpp"
#include "sim_steps.hpp"
#include "sim_udp.hpp"

namespace corvane::sim {

inline constexpr long MAX_WAIT_US = 100000;  // how late a stop or go signal may be noticed

// Gives an event its time (the first time only) and says so in the log.
inline void mark_event(StepList& steps, StepEvent event, double now) {
    if (note_event(steps, event, now)) log_note("event %s at %.3f s", event_name(event), now);
}

// Microseconds to wait for the next due moment or the end, at most MAX_WAIT_US.
inline long wait_us(double until, double now) {
    const double us = (until - now) * 1e6;
    if (us <= 0) return 0;
    return us < MAX_WAIT_US ? static_cast<long>(us) : MAX_WAIT_US;
}

// Closes the open ones of a role's sockets; -1 marks a closed one, which the loop skips.
inline void close_all(int (&fds)[2]) {
    for (int& fd : fds)
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
}

// The end of a restart's down time: at up_at (none when negative) open() opens
// the sockets again; if it fails the run stops. Returns when it is next due.
template <typename Open>
double reopen_when_due(double& up_at, double now, Open&& open) {
    if (up_at < 0) return 1e12;
    if (now < up_at) return up_at;
    up_at = -1;
    if (!open()) request_stop();
    return 1e12;
}

// run_time 0 runs until a stop. play(step) plays every step but "stop";
// drain(fd) reads everything queued on a readable socket; due(now) sends what
// is due and returns when it next has something to send (seconds since start).
template <typename Play, typename Drain, typename Due>
void run_loop(StepList& steps, double run_time, const int* fds, int count, Play&& play, Drain&& drain, Due&& due) {
    const double end = run_time > 0 ? run_time : 1e12;
    bool stop = false;
    while (!stop_requested()) {
        double now = seconds_since_start();
        if (now >= end) return;
        for (int n = take_go_signals(); n > 0; --n) mark_event(steps, next_go(steps), now);
        run_due_steps(steps, now, [&](const Step& s) {
            if (s.from == StepEvent::start) log_note("step at %g s: %s", s.at, step_name(s.kind));
            else log_note("step at %s+%g s (%.3f s): %s", event_name(s.from), s.at, now, step_name(s.kind));
            if (s.kind == StepKind::stop) stop = true;
            else play(s);
        });
        if (stop) return;
        const double next_send = due(now);
        now = seconds_since_start();
        double until = next_step_time(steps, end);
        if (next_send < until) until = next_send;
        bool ready[4] = {};
        if (!wait_readable(fds, ready, count, wait_us(until, now))) continue;
        for (int i = 0; i < count; ++i)
            if (ready[i]) drain(fds[i]);
    }
}

}  // namespace corvane::sim
