// SPDX-License-Identifier: GPL-2.0-or-later
#include "live_run.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "expected.hpp"
#include "scenario.hpp"

namespace corvane::e2e {

namespace {

// Plays live end-to-end runs and hands their results to tests. A run owns a namespace pair, a
// temporary directory and the child processes started in them, and its waits pump the children's
// output into timestamped lines. The first error sticks, and later starts and waits then return at
// once. Plans are registered during static initialisation; a global test environment plays the
// selected ones concurrently, copies out lines, datagrams and transcript, and the fixture looks up
// its result by suite name.
constexpr int kPumpMs = 50;
constexpr double kUpLimit = 10;
constexpr double kStopLimit = 5;

bool write_file(const std::string& path, const std::string& text) {
    // In place (truncate and write): a bind mount of the file sees the new text.
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // The close comes before ok in the condition so that it runs even after a short write. It also
    // flushes, so a full disk may show up only here.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

// A failure here does not throw: it leaves error_ set, so callers check ok() before playing. Times
// count from this construction, and origin_ is handed to the children so that their line times
// compare with now().
LiveRun::LiveRun(const std::string& tag, const std::string& daemon_config, double limit)
    : ns_(tag), limit_(limit), origin_(Clock::now()) {
    char path[] = "/tmp/corvane-live-XXXXXX";
    if (mkdtemp(path) == nullptr) {
        fail("cannot make a temporary directory");
        return;
    }
    dir_ = path;
    sim_config_ = dir_ + "/sim.cfg";
    daemon_config_ = dir_ + "/corvane.cfg";
    hosts_ = dir_ + "/hosts";
    if (!write_file(sim_config_, config_text()) || !write_file(daemon_config_, daemon_config)) {
        fail("cannot write the configurations");
        return;
    }
    // create() puts its reason straight into error_, which is still empty here because the earlier
    // failures returned.
    if (!ns_.create(error_)) return;
}

// The children must be stopped before their files go, and rmdir needs an empty directory. Members
// are then destroyed in reverse order, procs_ before ns_, so the namespaces are deleted last.
LiveRun::~LiveRun() {
    finish();
    for (const char* f : {"/sim.cfg", "/corvane.cfg", "/hosts"}) unlink((dir_ + f).c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
}

void LiveRun::fail(const std::string& why) {
    // Keeps the first reason, since later failures tend to be its consequences.
    if (error_.empty()) error_ = why;
}

double LiveRun::now() const { return std::chrono::duration<double>(Clock::now() - origin_).count(); }

std::vector<ChildProcess*> LiveRun::all() {
    std::vector<ChildProcess*> out;
    for (auto& [name, p] : procs_) out.push_back(p.get());
    return out;
}

void LiveRun::write_hosts(const std::string& text) {
    if (!write_file(hosts_, text)) fail("cannot write the hosts file");
}

bool LiveRun::start_sim(const std::string& name, const std::string& role, const std::vector<std::string>& args) {
    if (!ok()) return false;
    SpawnSpec spec{{CORVANE_SIM_BIN, role, "--config", sim_config_, "--daemon", DAEMON_IP}, ns_.sim_ns(), dir_};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    // The run's whole limit is passed after the caller's own arguments.
    spec.argv.insert(spec.argv.end(), {"--time", number_arg(limit_)});
    auto p = std::make_unique<ChildProcess>();
    std::string error;
    if (!p->start(spec, origin_, error)) {
        fail(name + ": " + error);
        return false;
    }
    // Registered before the wait below: wait_for finds the process by name in procs_, and finish()
    // can stop it even when the wait fails. Give each start in a run a fresh name, because this
    // assignment replaces an earlier process and its lines.
    procs_[name] = std::move(p);
    order_.push_back(name);
    // For junk, true means only that it was started; other roles must first print a line such as
    // "# master up at".
    if (role == "junk") return true;
    return wait_for(name, "# " + role + " up at", kUpLimit) >= 0;
}

// Returns as soon as the process is started, without waiting for output, so a plan that needs the
// daemon ready must wait_for a line of "daemon" itself.
bool LiveRun::start_daemon() {
    if (!ok()) return false;
    SpawnSpec spec{{CORVANE_BIN}, ns_.daemon_ns(), dir_};
    // The file exists once write_hosts has run; without it the daemon is started directly.
    if (access(hosts_.c_str(), R_OK) == 0) {
        // A mount namespace of its own whose /etc/hosts is this run's file,
        // also where the machine has none.
        spec.argv = {CORVANE_OWN_HOSTS_BIN, hosts_, CORVANE_BIN};
    }
    auto p = std::make_unique<ChildProcess>();
    std::string error;
    if (!p->start(spec, origin_, error)) {
        fail("daemon: " + error);
        return false;
    }
    procs_["daemon"] = std::move(p);
    order_.push_back("daemon");
    return true;
}

void LiveRun::signal(const std::string& name, int sig) {
    auto it = procs_.find(name);
    if (it != procs_.end()) it->second->send_signal(sig);
}

void LiveRun::stop(const std::string& name) {
    auto it = procs_.find(name);
    if (it == procs_.end()) return;
    ChildProcess& p = *it->second;
    // A process halted by SIGSTOP would leave SIGTERM pending, so it is continued first.
    p.send_signal(SIGCONT);
    p.send_signal(SIGTERM);
    const double until = now() + kStopLimit;
    while (p.running() && now() < until) pump_output(all(), kPumpMs);
    // Comes after the loop whether or not the process ended in time; the read then collects its
    // last output. The entry stays in procs_, which keeps its lines available.
    p.kill_now();
    p.read_output();
}

double LiveRun::wait_for(const std::string& name, const std::string& text, double limit, double after) {
    if (!ok()) return -1;
    // The run's limit caps the wait: with limit_ 60, a 10 s wait begun at 55 ends at 60.
    const double until = std::min(now() + limit, limit_);
    for (;;) {
        auto it = procs_.find(name);
        if (it == procs_.end()) {
            fail("no process " + name);
            return -1;
        }
        // Scans from the first line each round, so a line that was already read matches at once.
        // The comparison is strict: pass the time of an earlier match as `after` to wait for a
        // newer one.
        for (const TimedLine& l : it->second->lines())
            if (l.t > after && l.text.find(text) != std::string::npos) return l.t;
        // Tested after the scan, so lines from the last pump are still looked at. An exited
        // process ends the wait early.
        if (now() >= until || it->second->exited()) break;
        pump_output(all(), kPumpMs);
    }
    fail("waited " + number_arg(limit) + " s in vain for a line of " + name + " containing \"" + text + "\"" +
         (after >= 0 ? " after " + number_arg(after) + " s" : ""));
    return -1;
}

// Neither limit_ nor an earlier error shortens this.
void LiveRun::settle(double seconds) {
    const double until = now() + seconds;
    while (now() < until) pump_output(all(), kPumpMs);
}

const std::vector<TimedLine>& LiveRun::lines(const std::string& name) const {
    static const std::vector<TimedLine> none;
    auto it = procs_.find(name);
    return it == procs_.end() ? none : it->second->lines();
}

void LiveRun::finish() {
    for (auto& [name, p] : procs_) {
        p->send_signal(SIGCONT);
        p->send_signal(SIGTERM);
    }
    // One deadline is shared by the whole set, signalled together above: four processes that
    // ignore SIGTERM cost about 5 s, not 20. play() calls this before copying the lines, and the
    // destructor calls it again.
    const double until = now() + kStopLimit;
    while (now() < until && std::any_of(procs_.begin(), procs_.end(), [](auto& e) { return e.second->running(); }))
        pump_output(all(), kPumpMs);
    for (auto& [name, p] : procs_) {
        p->kill_now();
        p->read_output();
    }
}

std::string LiveRun::transcript() const {
    struct Entry {
        double t;
        const std::string* who;
        const std::string* text;
    };
    std::vector<Entry> entries;
    for (const std::string& name : order_)
        for (const TimedLine& l : lines(name)) entries.push_back({l.t, &name, &l.text});
    // Entries were added process by process in start order; a stable sort keeps that order, and
    // each process's own line order, where times are equal.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.t < b.t; });
    std::string out;
    char stamp[48];
    for (const Entry& e : entries) {
        std::snprintf(stamp, sizeof stamp, "%8.3f %-9s ", e.t, e.who->c_str());
        out += stamp + e.text->substr(0, 240) + "\n";
    }
    return out;
}

PlayedCall call_after(const std::vector<TimedLine>& lines, double after) {
    PlayedCall c;
    for (const TimedLine& l : lines) {
        if (c.started < 0) {
            // The master's "call starts: .., frames F..L", the repeater's "call N starts: .., packets F..L".
            const bool call = l.text.find("# call") != std::string::npos && l.text.find(" starts: ") != std::string::npos;
            auto range = l.text.find(", frames ");
            if (range == std::string::npos) range = l.text.find(", packets ");
            unsigned first = 0, last = 0;
            // In ", frames 12..40" the search from range + 2 skips the leading comma and space and
            // finds the space before 12, so the same scan serves "packets". A start line whose
            // range does not parse is passed over.
            if (l.t > after && call && range != std::string::npos &&
                std::sscanf(l.text.c_str() + l.text.find(' ', range + 2), " %u..%u", &first, &last) == 2) {
                c.started = l.t;
                c.first = static_cast<uint16_t>(first);
                c.last = static_cast<uint16_t>(last);
            }
        } else if (l.text.find("# call") != std::string::npos && l.text.find(" sent: ") != std::string::npos) {
            // Only reached once a start was found, so an earlier call's sent line is not taken;
            // without one, sent stays -1.
            c.sent = l.t;
            break;
        }
    }
    return c;
}

const std::vector<TimedLine>& LiveResult::of(const std::string& name) const {
    static const std::vector<TimedLine> none;
    auto it = lines.find(name);
    return it == lines.end() ? none : it->second;
}

const std::vector<Datagram>& LiveResult::datagrams(const std::string& name) const {
    static const std::vector<Datagram> none;
    auto it = datagram_lines.find(name);
    return it == datagram_lines.end() ? none : it->second;
}

double LiveResult::mark(const std::string& name) const {
    auto it = marks.find(name);
    return it == marks.end() ? -1 : it->second;
}

namespace {

// A function-local static, because add_live_plan may run during the static initialisation of
// another source file, before a global vector here would be constructed.
std::vector<LivePlan>& plans() {
    static std::vector<LivePlan> all;
    return all;
}

LiveResult play(const LivePlan& plan) {
    LiveResult r;
    r.available = true;
    LiveRun run(plan.name, plan.daemon_config, plan.limit);
    // A failed setup skips the body, but the result is still filled so that the tests can show the
    // error.
    if (run.ok()) plan.body(run, r);
    run.finish();
    r.error = run.error();
    for (const std::string& name : run.names()) {
        r.lines[name] = run.lines(name);
        // Read from the copy in r.lines, because the records point into their lines and the run's
        // own go away on return.
        r.datagram_lines[name] = datagrams_of(r.lines[name]);
    }
    r.transcript = run.transcript();
    return r;
}

bool ci_mode() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

// should_run() reflects the test filter, so this is meaningful only once the test program has
// started running.
bool selected(const std::string& suite) {
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i)
        if (suite == unit.GetTestSuite(i)->name() && unit.GetTestSuite(i)->should_run()) return true;
    return false;
}

class LiveEnvironment : public testing::Environment {
public:
    void SetUp() override {
        bool any = false;
        for (const LivePlan& p : plans()) any = any || selected(p.name);
        if (!any) return;
        // Probed once, before the threads start, and only when a live suite is selected.
        available_ = namespaces_available(why_);
        if (!available_) return;
        // launch::async forces a thread per plan; a deferred one would not play until its first
        // get(). The future is shared because several tests read one result.
        for (const LivePlan& p : plans())
            if (selected(p.name)) runs_[p.name] = std::async(std::launch::async, play, p).share();
    }
    void TearDown() override {
        for (auto& [name, f] : runs_) f.wait();
    }
    bool available() const { return available_; }
    const std::string& why() const { return why_; }
    // Blocks until the run has been played. The pointer stays valid as long as runs_ holds the
    // future.
    const LiveResult* result(const std::string& name) {
        auto it = runs_.find(name);
        return it == runs_.end() ? nullptr : &it->second.get();
    }

private:
    bool available_ = false;
    std::string why_;
    std::map<std::string, std::shared_future<LiveResult>> runs_;
};

LiveEnvironment* environment() {
    // googletest owns the environment and deletes it; the static makes sure it is registered once.
    static LiveEnvironment* const env =
        static_cast<LiveEnvironment*>(testing::AddGlobalTestEnvironment(new LiveEnvironment));
    return env;
}

}  // namespace

bool add_live_plan(const LivePlan& plan) {
    // Registers the environment early, since its SetUp is called only if it is known before the
    // tests run.
    environment();
    plans().push_back(plan);
    return true;
}

void LiveRunTest::SetUp() {
    if (!environment()->available()) {
        // FAIL() returns from SetUp, so the skip below is reached only when CI is not "true".
        if (ci_mode()) FAIL() << environment()->why() << " (CI=true: the end-to-end tests must run)";
        GTEST_SKIP() << environment()->why();
    }
    const std::string suite = testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
    result_ = environment()->result(suite);
    ASSERT_NE(result_, nullptr) << "live run " << suite << " was not played";
    ASSERT_TRUE(result_->error.empty()) << "live run " << suite << ": " << result_->error << "\n"
                                        << result_->transcript;
}

void LiveRunTest::TearDown() {
    const char* verbose = std::getenv("CORVANE_E2E_VERBOSE");
    // result_ is still null when SetUp skipped or found no run.
    if (result_ != nullptr && (HasFailure() || (verbose != nullptr && *verbose == '1')))
        std::printf("--- what live run %s printed (seconds since it started) ---\n%s",
                    testing::UnitTest::GetInstance()->current_test_info()->test_suite_name(),
                    result_->transcript.c_str());
}

}  // namespace corvane::e2e
