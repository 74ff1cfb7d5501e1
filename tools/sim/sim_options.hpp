#pragma once
// Command line of corvane-sim. Addresses, port and key come from a
// corvane.cfg-style file (--config), flags override single values.
#include <cstdint>

#include "sim_steps.hpp"

namespace corvane::sim {

enum class Role { repeater, master };

inline constexpr uint16_t DAEMON_AUDIO_PORT = 62006;  // where the master sends voice frames

struct SimOptions {
    Role role = Role::repeater;
    const char* config_path = nullptr;

    uint8_t key[20] = {};
    bool have_key = false;
    char bind_ip[16] = {};  // repeater: RptrIP; master: MasterIP
    uint16_t port = 0;      // repeater: RptrPort

    // Where calls go. Empty: learnt from the first (verified) datagram.
    char daemon_ip[16] = {};
    uint16_t daemon_port = 0;  // 0: repeater the same as port, master 62006

    // Repeater.
    uint32_t id = 1;           // the repeater's own peer ID
    uint8_t bridge_id[4] = {};  // the daemon's peer ID (MyBridgeID), shown in the peer list
    int peers = 1;             // entries of each peer-list reply
    bool silent = false;       // repeater: answer nothing; master: no one-byte answers
    double delay = 0;          // repeater: open the socket this late
    char other_ip[16] = {};    // a second peer that sends the peer requests
    uint16_t other_port = 0;
    uint32_t other_id = 1001;

    // Master.
    bool no_ack = false;
    uint16_t audio_port = 62006;
    uint16_t rdac_port = 62007;
    uint16_t ack_port = 62007;  // where the acknowledgement goes on the daemon's side

    double run_time = 0;  // 0: until SIGINT/SIGTERM or a stop step
    StepList steps;
};

// Parses argv (argv[1] is the role). Prints the problem and returns false on a bad command line.
bool parse_options(int argc, char** argv, SimOptions& options);

void print_usage();

}  // namespace corvane::sim
