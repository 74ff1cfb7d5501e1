#pragma once
// The simulators' main loop: play the steps when due, hand over readable
// sockets, end at the run time, a stop step or a stop signal.
#include "sim_clock.hpp"
#include "sim_log.hpp"
#include "sim_steps.hpp"
#include "sim_udp.hpp"

namespace corvane::sim {

inline constexpr int MAX_WAIT_MS = 100;  // how late a stop signal may be noticed

// Milliseconds to wait for the next step or the end, at most MAX_WAIT_MS.
inline int wait_ms(double until, double now) {
    const double ms = (until - now) * 1000;
    if (ms <= 0) return 0;
    return ms < MAX_WAIT_MS ? static_cast<int>(ms) + 1 : MAX_WAIT_MS;
}

// run_time 0 runs until a stop. play(step) plays every step but "stop";
// drain(fd) reads everything queued on a readable socket.
template <typename Play, typename Drain>
void run_loop(StepList& steps, double run_time, const int* fds, int count, Play&& play, Drain&& drain) {
    const double end = run_time > 0 ? run_time : 1e12;
    bool stop = false;
    while (!stop_requested()) {
        const double now = seconds_since_start();
        if (now >= end) return;
        run_due_steps(steps, now, [&](const Step& s) {
            log_note("step at %g s: %s", s.at, step_name(s.kind));
            if (s.kind == StepKind::stop) stop = true;
            else play(s);
        });
        if (stop) return;
        bool ready[4] = {};
        if (!wait_readable(fds, ready, count, wait_ms(next_step_time(steps, end), now))) continue;
        for (int i = 0; i < count; ++i)
            if (ready[i]) drain(fds[i]);
    }
}

}  // namespace corvane::sim
