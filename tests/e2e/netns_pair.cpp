// SPDX-License-Identifier: GPL-2.0-or-later
#include "netns_pair.hpp"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "child_process.hpp"

namespace corvane::e2e {

namespace {

// Builds and removes a pair of network namespaces by running the ip tool, one command per step.
// The constructor only chooses names; create() makes the namespaces, the link and the addresses,
// and the destructor deletes the namespaces that were made. The pid inside each name lets a later
// process recognise leftovers whose owner has ended.
constexpr double kIpTimeout = 10;

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Arguments are split at whitespace with no quoting, so none may contain a space. A missing tool
// gives -1, which ip() reports like a failing command.
int ip_run(const std::string& args, std::string& output) {
    const std::string tool = ip_tool();
    if (tool.empty()) {
        output = "the ip tool (iproute2) is not installed";
        return -1;
    }
    std::vector<std::string> argv = words(args);
    argv.insert(argv.begin(), tool);
    return run_command(argv, kIpTimeout, output);
}

}  // namespace

NetnsPair::NetnsPair(const std::string& tag) {
    // Pid 4711 with tag "probe" gives cve2e-4711-probe-d and -s; tags must differ between pairs
    // alive in one process.
    const std::string base = NETNS_PREFIX + std::to_string(getpid()) + "-" + tag;
    daemon_ = base + "-d";
    sim_ = base + "-s";
}

NetnsPair::~NetnsPair() {
    std::string ignored;
    if (made_daemon_) ip_run("netns del " + daemon_, ignored);
    if (made_sim_) ip_run("netns del " + sim_, ignored);
}

bool NetnsPair::ip(const std::string& args, std::string& error) {
    std::string output;
    if (ip_run(args, output) == 0) return true;
    error = "ip " + args + ": " + output;
    return false;
}

bool NetnsPair::create(std::string& error) {
    // Each flag is set right after its own add, so a failure further on still leaves the
    // destructor knowing what to delete, and a namespace that already existed is left alone.
    made_daemon_ = ip("netns add " + daemon_, error);
    if (!made_daemon_) return false;
    made_sim_ = ip("netns add " + sim_, error);
    if (!made_sim_) return false;
    const std::string d = "-n " + daemon_ + " ";
    const std::string s = "-n " + sim_ + " ";
    // The chain stops at the first failing command, whose text ends up in error. The link comes
    // first because the addresses need its two ends.
    return ip(d + "link add cvd0 type veth peer name cvs0 netns " + sim_, error) &&
           ip(d + "addr add " + DAEMON_IP + "/24 dev cvd0", error) &&
           ip(s + "addr add " + SIM_IP + "/24 dev cvs0", error) &&
           ip(s + "addr add " + OTHER_PEER_IP + "/24 dev cvs0", error) &&
           ip(d + "link set lo up", error) && ip(s + "link set lo up", error) &&
           ip(d + "link set cvd0 up", error) && ip(s + "link set cvs0 up", error);
}

bool namespaces_available(std::string& why) {
    if (geteuid() != 0) {
        why = "network namespaces need root (run the end-to-end tests as root, e.g. in CI)";
        return false;
    }
    // Builds a complete pair as the test, since root alone may not suffice; it is deleted on
    // return.
    NetnsPair probe("probe");
    std::string error;
    if (!probe.create(error)) {
        why = "cannot create network namespaces: " + error;
        return false;
    }
    return true;
}

void remove_stale_namespaces() {
    DIR* dir = opendir("/var/run/netns");
    if (dir == nullptr) return;
    std::vector<std::string> stale;
    const std::string prefix = NETNS_PREFIX;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        // Parsing stops at the dash after the pid: "cve2e-4711-a-s" gives 4711.
        const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        // Signal 0 only asks whether the process exists. ESRCH means it is gone; EPERM would mean
        // it is alive under another user, so its namespace is kept. A pid of 0 would address our
        // own process group.
        if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) stale.push_back(name);
    }
    closedir(dir);
    std::string ignored;
    // Deleted only after the directory is closed, so that the listing does not change while it is
    // read.
    for (const std::string& name : stale) ip_run("netns del " + name, ignored);
}

}  // namespace corvane::e2e
