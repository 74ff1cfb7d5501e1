// SPDX-License-Identifier: GPL-2.0-or-later
#include "scenario.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "expected.hpp"
#include "netns_pair.hpp"
#include "record_queries.hpp"

namespace corvane::e2e {

namespace {

// Plays one scenario from its specification to a finished record. run_scenario makes the
// namespaces and the configuration files, starts the simulators, then the daemon, and hands over
// to run_to_end. There each pass pumps the processes' output, then compares marks found in it with
// the clock to take actions, give go signals, sample and stop the daemon, and decide the end. The
// processes' line lists are the shared state: the marks are searched in them during the run, and
// collect copies them out once everything has been killed. Times count from one origin, taken just
// before the first simulator starts.
constexpr double kStartupLimit = 5;   // simulators must be listening by then
constexpr double kRunSlack = 10;      // beyond run_time before the run is cut
constexpr double kShutdownLimit = 5;  // after SIGTERM, before SIGKILL
constexpr int kPumpMs = 50;

double since(Clock::time_point origin) { return std::chrono::duration<double>(Clock::now() - origin).count(); }

bool write_file(const std::string& path, const std::string& text) {
    // In place (truncate and write): a bind mount of the file sees the new text.
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // too, because buffered text may fail to be written only at that point.
    return std::fclose(f) == 0 && ok;
}

// A private directory holding corvane.cfg (the daemon runs in it), the
// simulators' sim.cfg where the daemon's differs, and the daemon's hosts file.
class WorkDir {
public:
    explicit WorkDir(const ScenarioSpec& s) {
        char path[] = "/tmp/corvane-e2e-XXXXXX";
        // Without a directory, dir_ stays empty and ok_ false: the destructor then removes
        // nothing, and run_scenario gives up before starting a process.
        if (mkdtemp(path) == nullptr) return;
        dir_ = path;
        const std::string sims = config_text(s.timeslots);
        std::string daemons = s.daemon_config.empty() ? sims : s.daemon_config;
        // The status keys go into the daemon's text only. That makes it differ from the
        // simulators' text, so the comparison below writes a separate sim.cfg without them.
        if (!s.status_paths.empty())
            daemons += "StatusPort=" + std::to_string(STATUS_PORT) + "\nStatusAddress=" + DAEMON_IP + "\n";
        ok_ = write_file(config(), daemons);
        if (daemons != sims) ok_ = write_file(sim_config_ = dir_ + "/sim.cfg", sims) && ok_;
        if (!s.hosts.empty()) ok_ = write_hosts(s.hosts) && ok_;
    }
    ~WorkDir() {
        if (dir_.empty()) return;
        // rmdir removes only an empty directory, so a further file written here has to join this
        // list or the directory stays behind.
        for (const std::string& f : {config(), sim_config_, hosts()})
            if (!f.empty()) unlink(f.c_str());
        rmdir(dir_.c_str());
    }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;
    bool ok() const { return ok_; }
    const std::string& dir() const { return dir_; }
    std::string config() const { return dir_ + "/corvane.cfg"; }
    std::string sim_config() const { return sim_config_.empty() ? config() : sim_config_; }
    std::string hosts() const { return has_hosts_ ? dir_ + "/hosts" : ""; }
    bool write_hosts(const std::string& text) {
        // Set before hosts() is asked, which returns an empty path until then. It also lets the
        // destructor remove the file when an action first creates it.
        has_hosts_ = true;
        return write_file(hosts(), text);
    }

private:
    std::string dir_, sim_config_;
    bool has_hosts_ = false;
    bool ok_ = false;
};

struct Processes {
    ChildProcess master, repeater, daemon, junk, master2;
    std::vector<ChildProcess*> all() { return {&master, &repeater, &daemon, &junk, &master2}; }
    std::vector<ChildProcess*> simulators() { return {&master, &repeater, &junk, &master2}; }
    // Who has no value for the junk simulator, and go falls through to the master, so
    // MarkWatch::update deals with go before it asks here.
    ChildProcess& of(Who who) {
        return who == Who::daemon ? daemon : who == Who::repeater ? repeater : who == Who::master2 ? master2 : master;
    }
};

SpawnSpec junk_spec(const ScenarioSpec& s, const NetnsPair& ns, const WorkDir& dir) {
    SpawnSpec spec{{CORVANE_SIM_BIN, "junk", "--config", dir.sim_config(), "--daemon", DAEMON_IP, "--other", OTHER_PEER_IP},
                   ns.sim_ns(), dir.dir()};
    spec.argv.insert(spec.argv.end(), s.junk_args.begin(), s.junk_args.end());
    return spec;
}

// Samples the daemon at each time of sample_at (seconds after go) it has reached.
void take_due_samples(const ScenarioSpec& s, const Processes& p, Clock::time_point origin, ScenarioRecord& r) {
    // With go marks in the scenario, nothing is sampled until the first signal has been given. The
    // times then count from that signal: a go at 3.2 s and sample_at {1, 5} make samples due at
    // 4.2 s and 8.2 s.
    if (!s.go.empty() && r.go_at.empty()) return;
    const double base = s.go.empty() ? 0 : r.go_at[0];
    const double now = since(origin);
    // The number of samples taken is the index of the next time, so sample_at has to be ascending:
    // an entry not yet due holds back those after it. Several that fall due within one pass are
    // all taken now, with the same stamp.
    while (r.samples.size() < s.sample_at.size() && base + s.sample_at[r.samples.size()] <= now && p.daemon.running())
        r.samples.push_back(sample_process(p.daemon.pid(), now));
}

SpawnSpec sim_spec(const ScenarioSpec& s, const NetnsPair& ns, const WorkDir& dir, Who who) {
    SpawnSpec spec{{CORVANE_SIM_BIN, who == Who::repeater ? "repeater" : "master", "--config", dir.sim_config()},
                   ns.sim_ns(), dir.dir()};
    spec.argv.insert(spec.argv.end(), {"--daemon", DAEMON_IP});
    if (who == Who::master2) spec.argv.insert(spec.argv.end(), {"--bind", OTHER_PEER_IP});
    const std::vector<std::string>& extra =
        who == Who::repeater ? s.repeater_args : who == Who::master2 ? s.master2_args : s.master_args;
    spec.argv.insert(spec.argv.end(), extra.begin(), extra.end());
    spec.argv.insert(spec.argv.end(), {"--time", number_arg(s.limit)});
    return spec;
}

// A repeater told to start late counts as ready on its announcement. The daemon is started only
// after this check, so waiting for the repeater's "up at" line would defeat the late start.
bool listening(const ChildProcess& sim, const char* role) {
    return sim.has_line_containing(std::string("# ") + role + " up at") ||
           sim.has_line_containing("# repeater starts late");
}

bool start_simulators(const ScenarioSpec& s, const NetnsPair& ns, const WorkDir& dir, Processes& p,
                      Clock::time_point origin, std::string& error) {
    const bool second = !s.master2_args.empty();
    if (!p.master.start(sim_spec(s, ns, dir, Who::master), origin, error)) return false;
    if (!p.repeater.start(sim_spec(s, ns, dir, Who::repeater), origin, error)) return false;
    if (second && !p.master2.start(sim_spec(s, ns, dir, Who::master2), origin, error)) return false;
    const auto up = [&] {
        return listening(p.master, "master") && listening(p.repeater, "repeater") &&
               (!second || listening(p.master2, "master"));
    };
    // An exited simulator ends the wait early. This relies on exited() being false for a process
    // never started, which is what master2 is when the scenario has no second master.
    while (since(origin) < kStartupLimit && !up() && !p.master.exited() && !p.repeater.exited() &&
           !p.master2.exited())
        pump_output(p.all(), kPumpMs);
    // Asked again after the loop, since the last pump may have brought the missing line just as
    // the time ran out.
    if (up()) return true;
    error = "the simulators did not come up";
    return false;
}

// Watches the output for one mark, reading each line once.
class MarkWatch {
public:
    explicit MarkWatch(const Mark& m) : m_(m) {}
    // The mark's time once it has happened, else NEVER.
    double update(Processes& p, const ScenarioRecord& r) {
        // Once found, the time is fixed, so update can be called in each pass and again after the
        // loop. It may lie in the future because `after` is included; callers compare it with the
        // current time.
        if (t_ < NEVER) return t_;
        if (m_.who == Who::go) return r.go_at.empty() ? NEVER : t_ = r.go_at[0] + m_.after;
        const std::vector<TimedLine>& lines = p.of(m_.who).lines();
        for (; scanned_ < lines.size(); ++scanned_) {
            const std::string& text = lines[scanned_].text;
            if (!since_seen_) {
                since_seen_ = m_.since.empty() || text.find(m_.since) != std::string::npos;
                // The line that contains `since` is never counted itself, even if it also contains
                // the text. With an empty `since`, counting begins with the very first line.
                if (!m_.since.empty()) continue;
            }
            // A line counts once however often it holds the text. With count 2 and after 1,
            // matching lines at 8.0 s and 12.5 s give 13.5 s.
            if (text.find(m_.text) != std::string::npos && ++seen_ == m_.count) return t_ = lines[scanned_].t + m_.after;
        }
        return NEVER;
    }
    const Mark& mark() const { return m_; }

private:
    Mark m_;
    std::size_t scanned_ = 0;
    bool since_seen_ = false;
    int seen_ = 0;
    double t_ = NEVER;
};

// One GET of `path` from the daemon's status server, from inside the daemon's
// namespace (a thread of its own enters it: setns moves only the calling
// thread). The body, or empty. The server answers from memory at once; the
// 5 s socket bound is only there so a dead server cannot hang the run.
std::string fetch_status(const NetnsPair& ns, const std::string& path) {
    std::string answer;
    std::thread t([&] {
        const int nsfd = open(("/var/run/netns/" + ns.daemon_ns()).c_str(), O_RDONLY | O_CLOEXEC);
        if (nsfd < 0) return;
        const bool entered = setns(nsfd, CLONE_NEWNET) == 0;
        close(nsfd);
        if (!entered) return;
        // A socket belongs to the network namespace it is created in, so it must be opened after
        // setns and in this thread.
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        const timeval bound{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(STATUS_PORT);
        inet_pton(AF_INET, DAEMON_IP, &a.sin_addr);
        const std::string request = "GET " + path + " HTTP/1.0\r\nHost: corvane\r\n\r\n";
        // MSG_NOSIGNAL turns a connection closed by the server into a failed send; otherwise
        // SIGPIPE could end the whole test process.
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char buf[65536];
            // An HTTP/1.0 answer ends when the server closes the connection, which recv reports as
            // 0. An error or the time bound gives -1, and what had arrived by then is kept.
            ssize_t n = 0;
            while ((n = recv(fd, buf, sizeof buf, 0)) > 0) answer.append(buf, static_cast<std::size_t>(n));
        }
        close(fd);
    });
    t.join();
    // The status code has to stand before the blank line, so that a " 200 " inside the body of an
    // error page does not pass for success.
    const auto body = answer.find("\r\n\r\n");
    return answer.rfind("HTTP/1.", 0) == 0 && answer.find(" 200 ") < body && body != std::string::npos
               ? answer.substr(body + 4)
               : std::string();
}

// Plays the run's events as they happen: the actions, go, the daemon's stop, the end; stops
// at the end marks, the limit, the simulators' own end or (unless the run
// stops it itself) the daemon's. Then stops everything.
void run_to_end(const ScenarioSpec& s, const NetnsPair& ns, WorkDir& dir, Processes& p, Clock::time_point origin,
                ScenarioRecord& r) {
    const double limit = s.limit + kRunSlack;
    std::optional<MarkWatch> stop;
    if (s.stop_daemon) stop.emplace(*s.stop_daemon);
    std::vector<MarkWatch> go;
    for (const Mark& m : s.go) go.emplace_back(m);
    std::vector<MarkWatch> end;
    for (const Mark& m : s.end) end.emplace_back(m);
    std::vector<MarkWatch> act;
    for (const Action& a : s.actions) act.emplace_back(a.at);
    while (since(origin) < limit && !(p.master.exited() && p.repeater.exited()) &&
           (stop || !p.daemon.exited())) {
        pump_output(p.all(), kPumpMs);
        const double now = since(origin);
        // Before the go signals: a simulator continued at the mark of a go takes that go at once.
        while (r.action_at.size() < act.size() && act[r.action_at.size()].update(p, r) <= now) {
            // The size of action_at is the index of the next action, so actions are taken strictly
            // in their listed order. One whose mark comes early waits for those before it, and
            // several that are due run in the same pass, such as a hosts rewrite and a stop at the
            // same mark.
            const Action& a = s.actions[r.action_at.size()];
            if (a.kind == Action::Kind::write_hosts && !dir.write_hosts(a.text)) {
                r.ok = false;
                r.error = "cannot rewrite the hosts file";
            }
            if (a.kind != Action::Kind::write_hosts) p.of(a.whom).send_signal(a.kind == Action::Kind::stop ? SIGSTOP : SIGCONT);
            r.action_at.push_back(now);
        }
        if (!r.ok) break;
        // At most one go is given per pass, so two signals whose marks are both due are separated
        // by a pump; pending signals of the same kind would otherwise merge into one.
        if (r.go_at.size() < go.size() && go[r.go_at.size()].update(p, r) <= now) {
            for (ChildProcess* c : {&p.master, &p.repeater, &p.master2}) c->send_signal(SIGUSR1);
            r.go_at.push_back(now);
            // The junk simulator has no part in the go signals: its start at the first go takes
            // their place. In scenarios without go marks run_scenario starts it right after the
            // daemon.
            if (r.go_at.size() == 1 && !s.junk_args.empty() && !p.junk.start(junk_spec(s, ns, dir), origin, r.error)) {
                r.ok = false;
                break;
            }
        }
        take_due_samples(s, p, origin, r);
        if (stop && r.stop_signal_at < 0 && stop->update(p, r) <= now) {
            p.daemon.send_signal(SIGTERM);
            r.stop_signal_at = now;
        }
        if (r.daemon_gone_at < 0 && p.daemon.exited()) r.daemon_gone_at = now;
        // The latest mark decides, and one that has not happened keeps the maximum at NEVER. Marks
        // at 12.0 s and 14.5 s end the loop in the first pass at or after 14.5 s; with no marks
        // only the loop's own conditions end it.
        double end_at = end.empty() ? NEVER : 0;
        for (MarkWatch& w : end) end_at = std::max(end_at, w.update(p, r));
        if (end_at <= now) break;
    }
    r.reached_end = r.go_at.size() == go.size();
    // Go signals are checked first, then actions, then end marks, so `unreached` names the
    // earliest missing step and not one that failed as a consequence. The index is valid only
    // because fewer signals than marks were given.
    if (!r.reached_end)
        r.unreached = describe(go[r.go_at.size()].mark()) + " (go " + std::to_string(r.go_at.size() + 1) + ")";
    if (r.reached_end && r.action_at.size() < act.size()) {
        r.reached_end = false;
        r.unreached = describe(act[r.action_at.size()].mark()) + " (action " + std::to_string(r.action_at.size() + 1) + ")";
    }
    // A mark counts as reached once its line has been read, even if its added seconds had not run
    // out when the loop ended.
    for (MarkWatch& w : end)
        if (r.reached_end && w.update(p, r) == NEVER) {
            r.reached_end = false;
            r.unreached = describe(w.mark());
        }
    for (const std::string& path : s.status_paths) r.status.push_back(fetch_status(ns, path));
    // The simulators first, so that the daemon is still there for all they send;
    // a stopped one continued, so that it can end.
    const std::vector<ChildProcess*> sims = p.simulators();
    for (ChildProcess* c : sims) {
        c->send_signal(SIGCONT);
        c->send_signal(SIGTERM);
    }
    const auto sims_running = [&] { return std::any_of(sims.begin(), sims.end(), [](ChildProcess* c) { return c->running(); }); };
    const double sims_by = since(origin) + kShutdownLimit;
    while (since(origin) < sims_by && sims_running()) pump_output(p.all(), kPumpMs);
    if (r.daemon_gone_at < 0 && p.daemon.exited()) r.daemon_gone_at = since(origin);
    // Must be settled before the SIGTERM below; afterwards a daemon that ended on that signal
    // would look as if it had stopped by itself.
    r.daemon_stopped_itself = p.daemon.exited() && r.stop_signal_at < 0;
    p.daemon.send_signal(SIGTERM);
    // This second wait also gives simulators that outlasted the first one more time before they
    // are killed.
    const double stop_by = since(origin) + kShutdownLimit;
    while (since(origin) < stop_by && (sims_running() || p.daemon.running())) pump_output(p.all(), kPumpMs);
    for (ChildProcess* c : p.all()) {
        c->kill_now();
        // Read after the kill, so that output written up to the very end still reaches the record.
        c->read_output();
    }
    r.end = since(origin);
}

// Runs after the processes have been killed, so that the lines and exit codes it copies no longer
// change. The datagrams are parsed from the simulators' own printed lines.
void collect(Processes& p, ScenarioRecord& r) {
    r.daemon = p.daemon.lines();
    r.repeater = p.repeater.lines();
    r.master = p.master.lines();
    r.junk = p.junk.lines();
    r.master2 = p.master2.lines();
    r.at_repeater = datagrams_of(r.repeater);
    r.at_master = datagrams_of(r.master);
    r.at_master2 = datagrams_of(r.master2);
    r.daemon_exit = p.daemon.exit_code();
    r.repeater_exit = p.repeater.exit_code();
    r.master_exit = p.master.exit_code();
}

}  // namespace

ScenarioRecord run_scenario(const ScenarioSpec& s) {
    ScenarioRecord r;
    r.timeslots = s.timeslots;
    r.limit = s.limit;
    // Declared in this order so that the processes end before their namespaces go.
    NetnsPair ns(s.name);
    WorkDir dir(s);
    Processes p;
    if (!ns.create(r.error)) return r;
    if (!dir.ok()) {
        r.error = "cannot write corvane.cfg to a temporary directory";
        return r;
    }
    // The zero of the record's times. It is passed to each start, so that the lines of all the
    // processes share one time scale.
    const Clock::time_point origin = Clock::now();
    if (start_simulators(s, ns, dir, p, origin, r.error)) {
        r.daemon_start = since(origin);
        SpawnSpec daemon{{CORVANE_BIN}, ns.daemon_ns(), dir.dir()};
        // Its own /etc/hosts, also where the machine has none; exec'd, so the pid stays the daemon's.
        if (!s.hosts.empty()) daemon.argv = {CORVANE_OWN_HOSTS_BIN, dir.hosts(), CORVANE_BIN};
        r.ok = p.daemon.start(daemon, origin, r.error);
        if (r.ok && s.go.empty() && !s.junk_args.empty()) r.ok = p.junk.start(junk_spec(s, ns, dir), origin, r.error);
        if (r.ok) run_to_end(s, ns, dir, p, origin, r);
    }
    // Needed where run_to_end was not reached: simulators may be running although the daemon, or
    // one of them, failed to start. Their output is still collected to explain the failure.
    for (ChildProcess* c : p.all()) c->kill_now();
    collect(p, r);
    return r;
}

// A signal that was not given yields NEVER, so a window counted from it lies at infinity instead
// of at the start of the run.
double go_time(const ScenarioRecord& r, std::size_t k) { return k < r.go_at.size() ? r.go_at[k] : NEVER; }

ProcSample sample_process(int pid, double t) {
    ProcSample out;
    out.t = t;
    const std::string base = "/proc/" + std::to_string(pid);
    if (std::FILE* f = std::fopen((base + "/status").c_str(), "r")) {
        char line[256];
        // ok depends on finding VmRSS. A process that has ended but not been waited for has no
        // such line, so its sample stays marked as not ok.
        while (std::fgets(line, sizeof line, f) != nullptr)
            if (std::sscanf(line, "VmRSS: %ld", &out.rss_kb) == 1) out.ok = true;
        std::fclose(f);
    }
    if (DIR* d = opendir((base + "/fd").c_str())) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++out.fds;
        closedir(d);
    }
    if (std::FILE* f = std::fopen((base + "/stat").c_str(), "r")) {
        char text[1024] = {};
        const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
        std::fclose(f);
        text[n] = '\0';
        // Fields after the command name in parentheses: state is field 3, utime 14, stime 15.
        const char* rest = std::strrchr(text, ')');
        // The search is for the last parenthesis because a command name may itself contain spaces
        // and parentheses. The format skips the state and the ten fields 4 to 13; skipped fields
        // do not count in sscanf's result, hence the 2. A utime of 120 and a stime of 30 give 150
        // ticks.
        long utime = 0, stime = 0;
        if (rest != nullptr &&
            std::sscanf(rest + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &utime, &stime) == 2)
            out.cpu_ticks = utime + stime;
        else
            out.ok = false;
    }
    return out;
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
    for (const TimedLine& l : r.junk) all.push_back({l.t, "junk", &l.text});
    for (const TimedLine& l : r.master2) all.push_back({l.t, "master2", &l.text});
    // Stable, so lines of one process with equal stamps keep their order, and between processes
    // the order of the loops above decides.
    std::stable_sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) { return a.t < b.t; });
    std::string out;
    char stamp[32];
    for (const Entry& e : all) {
        std::snprintf(stamp, sizeof stamp, "%8.3f %-8s ", e.t, e.who);
        out += stamp + e.text->substr(0, 240) + "\n";
    }
    return out;
}

std::string describe(const Mark& m) {
    // Indexed by the value of Who, so the order must follow the enum; a new enumerator needs an
    // entry here.
    static const char* const kWho[] = {"the daemon", "the repeater", "the master", "go", "the second master"};
    char text[400];
    if (m.who == Who::go)
        std::snprintf(text, sizeof text, "go +%g s", m.after);
    else
        std::snprintf(text, sizeof text, "line %d of %s containing \"%s\"%s%s%s, +%g s", m.count,
                      kWho[static_cast<int>(m.who)], m.text.c_str(), m.since.empty() ? "" : " after \"",
                      m.since.c_str(), m.since.empty() ? "" : "\"", m.after);
    return text;
}

std::string number_arg(double t) {
    char text[32];
    // %g drops trailing zeros and keeps six significant digits: 20 becomes "20" and 0.5 stays
    // "0.5", but 1234567 becomes "1.23457e+06".
    std::snprintf(text, sizeof text, "%g", t);
    return text;
}

}  // namespace corvane::e2e
