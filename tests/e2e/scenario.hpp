// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One end-to-end run: a namespace pair, the master and repeater simulators in
// one namespace, the real daemon in the other, everything they print recorded.
#include <string>
#include <vector>

#include "child_process.hpp"
#include "sim_record.hpp"

namespace corvane::e2e {

struct ScenarioSpec {
    std::string name;  // the test suite that checks the run
    std::vector<std::string> repeater_args;  // after "repeater --config corvane.cfg --daemon 192.0.2.1"
    std::vector<std::string> master_args;    // after "master --config corvane.cfg --daemon 192.0.2.1"
    double run_time = 0;  // both simulators get --time run_time; the daemon is stopped after them
    // Not empty: a third simulator, "junk --config corvane.cfg --daemon 192.0.2.1 --other 192.0.2.3" and these.
    std::vector<std::string> junk_args{};
    std::vector<double> sample_at{};  // times to read the daemon's memory, descriptors and CPU time
    double stop_daemon_at = 0;  // > 0: SIGTERM to the daemon then, while the simulators still run
    std::string timeslots{};  // not empty: "Timeslots=" this in corvane.cfg (daemon and simulators)
};

// The daemon as /proc shows it at one moment.
struct ProcSample {
    double t = 0;
    bool ok = false;
    long rss_kb = 0;     // VmRSS
    int fds = 0;         // entries of /proc/<pid>/fd
    long cpu_ticks = 0;  // utime + stime
};

struct ScenarioRecord {
    bool ok = false;  // the run took place; `error` says why not
    std::string error;
    std::string timeslots;  // the scenario's Timeslots value; empty: no key (timeslot 2)
    // Times are seconds since the simulators were started; the daemon starts at `daemon_start`.
    double daemon_start = 0;
    double end = 0;  // the simulators have stopped
    std::vector<TimedLine> daemon, repeater, master, junk;
    std::vector<ProcSample> samples;  // one per sample_at time reached while the daemon ran
    std::vector<Datagram> at_repeater, at_master;  // both directions, as the simulators saw them
    bool daemon_stopped_itself = false;
    double stop_signal_at = -1;  // when stop_daemon_at sent SIGTERM (-1: it did not)
    double daemon_gone_at = -1;  // when the daemon was first seen to have ended
    int daemon_exit = 0;  // exit code, or -signal
    int repeater_exit = 0;
    int master_exit = 0;
};

ScenarioRecord run_scenario(const ScenarioSpec& spec);

// A time or rate as the simulators' options take it ("%g").
std::string number_arg(double t);

// Reads /proc/<pid>/status, fd and stat.
ProcSample sample_process(int pid, double t);

// Everything a run printed, for failure messages.
std::string transcript(const ScenarioRecord& record);

}  // namespace corvane::e2e
