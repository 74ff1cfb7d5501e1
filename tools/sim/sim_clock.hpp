#pragma once
// Time base and stop flag of a simulator run.
namespace corvane::sim {

// Marks the start of the run; seconds_since_start() counts from here.
void clock_start();
double seconds_since_start();

// Local wall-clock time as "HH:MM:SS.mmm" (13 bytes with the terminator).
void wall_time_text(char (&out)[16]);

// SIGINT and SIGTERM end the run cleanly (summary line, exit status).
void install_stop_signals();
bool stop_requested();

// Sleeps in short steps until `until` seconds since start or a stop signal.
void sleep_until(double until);

}  // namespace corvane::sim
