// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Command line of corvane-sim. Addresses, port and key come from a
// corvane.cfg-style file (--config), flags override single values.
#include <cstdint>

#include "sim_steps.hpp"

namespace corvane::sim {

enum class Role { repeater, master, junk };

inline constexpr uint16_t DAEMON_AUDIO_PORT = 62006;  // where the master sends voice frames

// Kinds of junk datagrams.
inline constexpr unsigned JUNK_RANDOM = 1;   // random bytes of random length
inline constexpr unsigned JUNK_TRAILER = 2;  // Motorola packets whose trailer is not that of the key
inline constexpr unsigned JUNK_LENGTH = 4;   // lengths the port does not take (master frames cut or stretched)
inline constexpr unsigned JUNK_ADDRESS = 8;  // well-formed master frames and answers from the other address
inline constexpr unsigned JUNK_ALL = 15;

struct SimOptions {
    Role role = Role::repeater;
    const char* config_path = nullptr;
    uint8_t timeslots = 2;  // Timeslots of --config (TIMESLOT_* bits): the slots the daemon bridges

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
    int late = 0;              // repeater: off until the daemon's late-th keep-alive request
    char other_ip[16] = {};    // a second peer that sends the peer requests
    uint16_t other_port = 0;
    uint32_t other_id = 1001;

    // Master.
    bool no_ack = false;
    uint16_t audio_port = 62006;
    uint16_t rdac_port = 62007;
    uint16_t ack_port = 62007;  // where the acknowledgement goes on the daemon's side

    // Both: voice bursts dropped or sent twice, seeded (headers and terminators always go).
    double loss = 0;
    double dup = 0;
    uint32_t loss_seed = 1;
    // Master: each voice frame its own extra delay on the way, uniform 0..jitter ms
    // (seeded by --loss-seed), so frames overtake each other.
    double jitter_ms = 0;
    double latency_ms = 0;  // master: and this much more for every voice frame
    double down = -1;  // "restart": sockets closed this long (-1: repeater 0, master 2 s)

    // Junk: datagrams a second, spread over the ports and the kinds.
    double rate = 100;
    unsigned kinds = 0;  // JUNK_* bits; 0: all
    uint16_t ports[8] = {};
    int port_count = 0;  // 0: 62005, 62006, 62007 and RptrPort
    uint32_t seed = 1;

    // Both: every call sent carries this talker alias (the repeater in its
    // firmware's shape, the master in the embedded LC).
    SimAlias talker_alias;

    double run_time = 0;  // 0: until SIGINT/SIGTERM or a stop step
    StepList steps;
};

// What a set-up line adds for a call or report on timeslot ts that the
// daemon, by the configuration read, does not bridge.
inline const char* unbridged_note(uint8_t timeslots, int ts) {
    return (timeslots & (1u << (ts - 1))) != 0 ? "" : " (timeslot not bridged by the configuration)";
}

// Parses argv (argv[1] is the role). Prints the problem and returns false on a bad command line.
bool parse_options(int argc, char** argv, SimOptions& options);

void print_usage();

}  // namespace corvane::sim
