// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Two network namespaces joined by a veth pair: the daemon's side holds
// 192.0.2.1, the simulators' side 192.0.2.2 and 192.0.2.3. The addresses exist
// only inside them, so parallel pairs and the host never see each other.
#include <string>

namespace corvane::e2e {

inline constexpr const char* DAEMON_IP = "192.0.2.1";
inline constexpr const char* SIM_IP = "192.0.2.2";
inline constexpr const char* OTHER_PEER_IP = "192.0.2.3";

// Prefix of every namespace these tests create; the pid of the test process follows.
inline constexpr const char* NETNS_PREFIX = "cve2e-";

class NetnsPair {
public:
    // Names NETNS_PREFIX<pid>-<tag>-d and ...-s.
    explicit NetnsPair(const std::string& tag);
    NetnsPair(const NetnsPair&) = delete;
    NetnsPair& operator=(const NetnsPair&) = delete;
    ~NetnsPair();  // deletes whatever create() made

    bool create(std::string& error);
    const std::string& daemon_ns() const { return daemon_; }
    const std::string& sim_ns() const { return sim_; }

private:
    bool ip(const std::string& args, std::string& error);
    std::string daemon_;
    std::string sim_;
    bool made_daemon_ = false;
    bool made_sim_ = false;
};

// Whether this process can create namespaces; `why` says what is missing.
bool namespaces_available(std::string& why);

// Deletes namespaces left behind by earlier runs whose process is gone (a run
// killed hard cannot clean up after itself).
void remove_stale_namespaces();

}  // namespace corvane::e2e
