// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One end-to-end run: a namespace pair, the master and repeater simulators in
// one namespace, the real daemon in the other, everything they print recorded.
// A run moves on events, not on the clock: it gives the simulators their "go"
// (SIGUSR1) when the daemon is in the state the scenario needs, acts at marks
// (moves a name, stops or continues a simulator), and ends once what it waits
// for has happened, each within a generous limit.
#include <optional>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "sim_record.hpp"

namespace corvane::e2e {

// master2: the second master simulator, at OTHER_PEER_IP.
enum class Who { daemon, repeater, master, go, master2 };

// A moment of a run: `after` seconds after the count-th line of `who` that
// contains `text`, counting only lines after the first that contains `since`
// (empty: all). Who::go: after the first go signal, text unused.
struct Mark {
    Who who = Who::daemon;
    std::string text{};
    int count = 1;
    double after = 0;
    std::string since{};
};

// Something a run does at a mark, to move the scenario on.
struct Action {
    enum class Kind {
        write_hosts,  // `text` becomes the daemon's /etc/hosts (rewritten in place)
        stop,         // SIGSTOP to the simulator `whom`: it falls silent, its sockets kept
        resume,       // SIGCONT to it: it reads what queued meanwhile and goes on
    };
    Mark at{};
    Kind kind = Kind::write_hosts;
    Who whom = Who::master;
    std::string text{};
};

struct ScenarioSpec {
    std::string name{};  // the test suite that checks the run
    std::vector<std::string> repeater_args{};  // after "repeater --config corvane.cfg --daemon 192.0.2.1"
    std::vector<std::string> master_args{};    // after "master --config corvane.cfg --daemon 192.0.2.1"
    // Seconds: both simulators get --time limit. A run that has not reached every
    // `end` mark by then is cut, and its tests fail saying what did not happen.
    double limit = 0;
    // The run ends at the latest of these, once all have happened; empty: at the
    // limit, or when the daemon ends by itself. The daemon is stopped after the simulators.
    std::vector<Mark> end{};
    // At each of these marks, in turn, SIGUSR1 to both simulators: the first is
    // their "go" (steps "go+S:..."; the junk simulator is started then), the
    // second "go2", the third "go3".
    std::vector<Mark> go{};
    // Not empty: a third simulator, "junk --config corvane.cfg --daemon 192.0.2.1 --other 192.0.2.3" and these.
    std::vector<std::string> junk_args{};
    std::vector<double> sample_at{};  // seconds after go: read the daemon's memory, descriptors and CPU time
    std::optional<Mark> stop_daemon{};  // SIGTERM to the daemon at this mark, while the simulators still run
    std::string timeslots{};  // not empty: "Timeslots=" this in corvane.cfg (daemon and simulators)
    // Not empty: the daemon's corvane.cfg (a key only the daemon reads, a name); the simulators then read sim.cfg.
    std::string daemon_config{};
    // Not empty: the daemon runs in a mount namespace of its own with this text as its /etc/hosts.
    std::string hosts{};
    // Not empty: a second master simulator, "master --config ... --daemon 192.0.2.1 --bind 192.0.2.3" and these.
    std::vector<std::string> master2_args{};
    std::vector<Action> actions{};  // each at its mark, in this order when several are due at once
    // Not empty: the daemon serves its status on DAEMON_IP:STATUS_PORT, and these
    // paths are fetched once the end marks have happened, before anything stops.
    std::vector<std::string> status_paths{};
};

inline constexpr int STATUS_PORT = 8080;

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
    std::vector<double> go_at;  // the go signals given
    double end = 0;  // the simulators have stopped
    bool reached_end = false;  // every end mark happened within the limit
    std::string unreached;     // otherwise the first that did not, described
    double limit = 0;
    std::vector<double> action_at;  // when each action was taken, in the order they are listed, as far as taken
    std::vector<TimedLine> daemon, repeater, master, junk, master2;
    std::vector<ProcSample> samples;  // one per sample_at time reached while the daemon ran
    std::vector<Datagram> at_repeater, at_master, at_master2;  // both directions, as the simulators saw them
    std::vector<std::string> status;  // per status_paths: the answer's body; empty when none came
    bool daemon_stopped_itself = false;
    double stop_signal_at = -1;  // when stop_daemon sent SIGTERM (-1: it did not)
    double daemon_gone_at = -1;  // when the daemon was first seen to have ended
    int daemon_exit = 0;  // exit code, or -signal
    int repeater_exit = 0;
    int master_exit = 0;
};

ScenarioRecord run_scenario(const ScenarioSpec& spec);

// When the k-th go signal (0: "go") was given; a test's windows count from it.
double go_time(const ScenarioRecord& record, std::size_t k = 0);

// A time or rate as the simulators' options take it ("%g").
std::string number_arg(double t);

// "the 2nd line of the daemon containing \"...\", +1 s"
std::string describe(const Mark& m);

// Reads /proc/<pid>/status, fd and stat.
ProcSample sample_process(int pid, double t);

// Everything a run printed, for failure messages.
std::string transcript(const ScenarioRecord& record);

}  // namespace corvane::e2e
