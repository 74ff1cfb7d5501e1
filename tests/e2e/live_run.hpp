// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A run that moves on events: processes are started, stopped and signalled
// when a line the run waits for has appeared (each wait with a generous limit),
// not at fixed times. The daemon may read its own /etc/hosts: it then runs in a
// mount namespace of its own where the run's hosts file is bound over
// /etc/hosts, and rewriting that file moves a name for it alone.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "netns_pair.hpp"
#include "sim_record.hpp"

namespace corvane::e2e {

// The second address of the simulators' namespace, where a second master can answer.
inline constexpr const char* SECOND_MASTER_IP = OTHER_PEER_IP;

class LiveRun {
public:
    // `daemon_config`: the daemon's corvane.cfg; the simulators read config_text().
    LiveRun(const std::string& tag, const std::string& daemon_config, double limit);
    ~LiveRun();
    LiveRun(const LiveRun&) = delete;
    LiveRun& operator=(const LiveRun&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // The daemon's /etc/hosts; call before start_daemon to give it one, later to change it.
    void write_hosts(const std::string& text);
    // "repeater"/"master"/"junk" and its arguments after --config and --daemon; started in
    // the simulators' namespace under `name`, waiting until it says it is up.
    bool start_sim(const std::string& name, const std::string& role, const std::vector<std::string>& args);
    bool start_daemon();
    void signal(const std::string& name, int sig);
    // SIGTERM, then SIGKILL after a few seconds; its lines are kept.
    void stop(const std::string& name);

    // Waits (at most `limit` seconds from now, reading every output) for the
    // first line of `name` containing `text` that came after `after`; its
    // time, or a negative value when it did not come (the run's error then says so).
    double wait_for(const std::string& name, const std::string& text, double limit, double after = -1);
    // Reads every output for `seconds`.
    void settle(double seconds);
    double now() const;

    const std::vector<TimedLine>& lines(const std::string& name) const;
    const std::vector<std::string>& names() const { return order_; }
    std::vector<Datagram> datagrams(const std::string& name) const { return datagrams_of(lines(name)); }
    std::string transcript() const;
    // Stops everything; the lines stay.
    void finish();

private:
    void fail(const std::string& why);
    std::vector<ChildProcess*> all();

    NetnsPair ns_;
    std::string dir_, hosts_, sim_config_, daemon_config_;
    double limit_;
    Clock::time_point origin_;
    std::map<std::string, std::unique_ptr<ChildProcess>> procs_;
    std::vector<std::string> order_;
    std::string error_;
};

// What a run left for its tests: every process's lines, the times it noted.
struct LiveResult {
    bool available = false;  // namespaces could be made; `error` says why not
    std::string error;       // empty: every step happened
    std::map<std::string, std::vector<TimedLine>> lines;
    std::map<std::string, std::vector<Datagram>> datagram_lines;  // read once: the records point into them
    std::map<std::string, double> marks;
    std::string transcript;
    const std::vector<TimedLine>& of(const std::string& name) const;
    const std::vector<Datagram>& datagrams(const std::string& name) const;
    double mark(const std::string& name) const;
};

// A call a simulator played: its "call starts: .., frames F..L" line and the
// "call sent" line after it.
struct PlayedCall {
    double started = -1, sent = -1;
    uint16_t first = 0, last = 0;
    int frames() const { return static_cast<uint16_t>(last - first) + 1; }
};
// The first call whose start line came after `after`; started < 0: none.
PlayedCall call_after(const std::vector<TimedLine>& lines, double after);

// A run of its own test suite: the body plays it on `run` and notes its marks.
struct LivePlan {
    std::string name;  // the test suite that checks it
    std::string daemon_config;
    double limit = 0;
    void (*body)(LiveRun& run, LiveResult& result) = nullptr;
};

// Registers a plan (at static initialisation); every plan selected to run is
// played at the start of the test program, all at once, beside the scenarios.
bool add_live_plan(const LivePlan& plan);

// A test suite checking a live run: skipped (a failure with CI=true) without
// namespaces, failed when the run could not play every step.
class LiveRunTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    const LiveResult& result() const { return *result_; }

private:
    const LiveResult* result_ = nullptr;
};

}  // namespace corvane::e2e
