#include "scenario.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "expected.hpp"
#include "netns_pair.hpp"

namespace corvane::e2e {

namespace {

constexpr double kStartupLimit = 5;   // simulators must be listening by then
constexpr double kRunSlack = 10;      // beyond run_time before the run is cut
constexpr double kShutdownLimit = 5;  // after SIGTERM, before SIGKILL
constexpr int kPumpMs = 50;

double since(Clock::time_point origin) { return std::chrono::duration<double>(Clock::now() - origin).count(); }

// A private directory holding corvane.cfg; the daemon runs in it.
class WorkDir {
public:
    WorkDir() {
        char path[] = "/tmp/corvane-e2e-XXXXXX";
        if (mkdtemp(path) == nullptr) return;
        dir_ = path;
        std::FILE* f = std::fopen(config().c_str(), "w");
        if (f == nullptr) return;
        const std::string text = config_text();
        ok_ = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        ok_ = std::fclose(f) == 0 && ok_;
    }
    ~WorkDir() {
        if (dir_.empty()) return;
        unlink(config().c_str());
        rmdir(dir_.c_str());
    }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;
    bool ok() const { return ok_; }
    const std::string& dir() const { return dir_; }
    std::string config() const { return dir_ + "/corvane.cfg"; }

private:
    std::string dir_;
    bool ok_ = false;
};

struct Processes {
    ChildProcess master, repeater, daemon;
    std::vector<ChildProcess*> all() { return {&master, &repeater, &daemon}; }
};

SpawnSpec sim_spec(const ScenarioSpec& s, const NetnsPair& ns, const WorkDir& dir, bool repeater) {
    SpawnSpec spec{{CORVANE_SIM_BIN, repeater ? "repeater" : "master", "--config", dir.config()}, ns.sim_ns(), dir.dir()};
    spec.argv.insert(spec.argv.end(), {"--daemon", DAEMON_IP});
    const std::vector<std::string>& extra = repeater ? s.repeater_args : s.master_args;
    spec.argv.insert(spec.argv.end(), extra.begin(), extra.end());
    char run_time[32];
    std::snprintf(run_time, sizeof run_time, "%g", s.run_time);
    spec.argv.insert(spec.argv.end(), {"--time", run_time});
    return spec;
}

bool listening(const ChildProcess& sim, const char* role) {
    return sim.has_line_containing(std::string("# ") + role + " up at") ||
           sim.has_line_containing("# repeater starts late");
}

bool start_simulators(const ScenarioSpec& s, const NetnsPair& ns, const WorkDir& dir, Processes& p,
                      Clock::time_point origin, std::string& error) {
    if (!p.master.start(sim_spec(s, ns, dir, false), origin, error)) return false;
    if (!p.repeater.start(sim_spec(s, ns, dir, true), origin, error)) return false;
    while (since(origin) < kStartupLimit && !(listening(p.master, "master") && listening(p.repeater, "repeater")) &&
           !p.master.exited() && !p.repeater.exited())
        pump_output(p.all(), kPumpMs);
    if (listening(p.master, "master") && listening(p.repeater, "repeater")) return true;
    error = "the simulators did not come up";
    return false;
}

// Waits for the simulators' own end (or the daemon's), then stops the rest.
void run_to_end(const ScenarioSpec& s, Processes& p, Clock::time_point origin, ScenarioRecord& r) {
    const double limit = s.run_time + kRunSlack;
    while (since(origin) < limit && !(p.master.exited() && p.repeater.exited()) && !p.daemon.exited())
        pump_output(p.all(), kPumpMs);
    r.daemon_stopped_itself = p.daemon.exited();
    for (ChildProcess* c : p.all()) c->send_signal(SIGTERM);
    const double stop_by = since(origin) + kShutdownLimit;
    while (since(origin) < stop_by && (p.master.running() || p.repeater.running() || p.daemon.running()))
        pump_output(p.all(), kPumpMs);
    for (ChildProcess* c : p.all()) {
        c->kill_now();
        c->read_output();
    }
    r.end = since(origin);
}

void collect(Processes& p, ScenarioRecord& r) {
    r.daemon = p.daemon.lines();
    r.repeater = p.repeater.lines();
    r.master = p.master.lines();
    r.at_repeater = datagrams_of(r.repeater);
    r.at_master = datagrams_of(r.master);
    r.daemon_exit = p.daemon.exit_code();
    r.repeater_exit = p.repeater.exit_code();
    r.master_exit = p.master.exit_code();
}

}  // namespace

ScenarioRecord run_scenario(const ScenarioSpec& s) {
    ScenarioRecord r;
    // Declared in this order so that the processes end before their namespaces go.
    NetnsPair ns(s.name);
    WorkDir dir;
    Processes p;
    if (!ns.create(r.error)) return r;
    if (!dir.ok()) {
        r.error = "cannot write corvane.cfg to a temporary directory";
        return r;
    }
    const Clock::time_point origin = Clock::now();
    if (start_simulators(s, ns, dir, p, origin, r.error)) {
        r.daemon_start = since(origin);
        r.ok = p.daemon.start({{CORVANE_BIN}, ns.daemon_ns(), dir.dir()}, origin, r.error);
        if (r.ok) run_to_end(s, p, origin, r);
    }
    for (ChildProcess* c : p.all()) c->kill_now();
    collect(p, r);
    return r;
}

std::string transcript(const ScenarioRecord& r) {
    struct Entry {
        double t;
        const char* who;
        const std::string* text;
    };
    std::vector<Entry> all;
    for (const TimedLine& l : r.daemon) all.push_back({l.t, "daemon", &l.text});
    for (const TimedLine& l : r.repeater) all.push_back({l.t, "repeater", &l.text});
    for (const TimedLine& l : r.master) all.push_back({l.t, "master", &l.text});
    std::stable_sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) { return a.t < b.t; });
    std::string out;
    char stamp[32];
    for (const Entry& e : all) {
        std::snprintf(stamp, sizeof stamp, "%8.3f %-8s ", e.t, e.who);
        out += stamp + e.text->substr(0, 240) + "\n";
    }
    return out;
}

}  // namespace corvane::e2e
