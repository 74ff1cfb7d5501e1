// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Time base and stop flag of a simulator run.
#include <sys/time.h>

namespace corvane::sim {

// Marks the start of the run; seconds_since_start() counts from here.
void clock_start();
double seconds_since_start();

// Local wall-clock time as "HH:MM:SS.uuuuuu" (16 bytes with the terminator, in a buffer of 24):
// microseconds, so that the logs of two simulators on one machine can be
// matched packet by packet to measure the daemon's added latency.
timeval wall_now();
void wall_time_text(const timeval& when, char (&out)[24]);
void wall_time_text(char (&out)[24]);

// SIGINT and SIGTERM end the run cleanly (summary line, exit status); SIGUSR1
// is the "go" event of the scenario steps.
void install_stop_signals();
// How many SIGUSR1 came since the last call.
int take_go_signals();
bool stop_requested();
// Ends the run as a stop signal would (a socket that cannot be opened again).
void request_stop();

// Sleeps in short steps until `until` seconds since start or a stop signal.
void sleep_until(double until);

}  // namespace corvane::sim
