// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A child process (optionally inside a network namespace) whose stdout and
// stderr are read line by line, each line stamped with its arrival time.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace corvane::e2e {

using Clock = std::chrono::steady_clock;

struct TimedLine {
    double t = 0;  // seconds since the scenario's time origin
    std::string text;
};

struct SpawnSpec {
    std::vector<std::string> argv;  // argv[0] is a path
    std::string netns;              // empty: stay in this namespace
    std::string cwd;                // empty: inherit
};

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Kills (SIGKILL) and reaps the child if it still runs.
    ~ChildProcess();

    bool start(const SpawnSpec& spec, Clock::time_point origin, std::string& error);

    // Reads what the child has written so far, without waiting.
    void read_output();
    // Reaps the child if it has ended; true once it has.
    bool poll_exit();
    void send_signal(int sig) const;
    void kill_now();

    bool running() const { return pid_ > 0 && !exited_; }
    pid_t pid() const { return pid_; }
    bool exited() const { return exited_; }
    // Exit code, or -signal when killed by a signal.
    int exit_code() const { return exit_code_; }
    int output_fd() const { return out_fd_; }
    const std::vector<TimedLine>& lines() const { return lines_; }
    bool has_line_containing(const std::string& text) const;

private:
    void take_bytes(const char* data, std::size_t n);

    pid_t pid_ = -1;
    int out_fd_ = -1;
    bool exited_ = false;
    int exit_code_ = 0;
    Clock::time_point origin_{};
    std::string partial_;
    std::vector<TimedLine> lines_;
};

// Reads the output of all children for up to `ms` milliseconds.
void pump_output(const std::vector<ChildProcess*>& children, int ms);

// Runs a short command to its end (at most timeout_s, then killed); returns its
// exit code (-1 when it could not start or was killed) and its output.
int run_command(const std::vector<std::string>& argv, double timeout_s, std::string& output);

// Path of the `ip` tool, or empty.
std::string ip_tool();

}  // namespace corvane::e2e
