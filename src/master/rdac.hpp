// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// RDAC identification toward the master: the 225- and 71-byte packets, sent as
// a pair up to four times, 6 s apart, after each login until acknowledged.
#include <netinet/in.h>

#include <array>
#include <cstdint>

#include "core/line_limit.hpp"
#include "core/link_state.hpp"
#include "core/master_address.hpp"
#include "core/status_board.hpp"
#include "core/wakeup.hpp"

namespace corvane {

struct Config;

// Constants of the 225-byte packet that the configuration does not set. The
// master only needs them to be stable; they name this bridge as a device.
inline constexpr uint32_t RDAC_REPEATER_ID = 100001;
inline constexpr const char* RDAC_SERIAL = "CVN0000001";
inline constexpr const char* RptrModel = "MotGw";

inline constexpr std::size_t RDAC225_LEN = 225;
inline constexpr std::size_t RDAC71_LEN = 71;
inline constexpr std::size_t RDAC_ACK_LEN = 24;

extern const std::array<uint8_t, RDAC225_LEN> rdac225_template;
extern const std::array<uint8_t, RDAC71_LEN> rdac71_template;

struct RdacPackets {
    std::array<uint8_t, RDAC225_LEN> rdac225;
    std::array<uint8_t, RDAC71_LEN> rdac71;
};

// Fills callsign, firmware, model, IDs and frequencies into fresh template copies.
RdacPackets complete_rdac(const Config& cfg, const char* firmware);

struct RdacContext {
    int audio_sock = -1;  // the pair leaves from the 62006 socket
    int rdac_sock = -1;   // acknowledgements arrive on 62007
    sockaddr_in master_rdac{};  // its address and master_ip stand when `master` is null
    in_addr_t master_ip = 0;
    const MasterAddress* master = nullptr;  // the daemon's: read for each pair and datagram
    LinkState* link = nullptr;
    int wake_fd = -1;  // signalled by the supervisor at each login; -1: none
    StatusBoard* board = nullptr;  // counts the acknowledgements taken; nullptr: nothing
};

inline constexpr int64_t RDAC_PAIR_GAP_US = 6'000'000;  // the pause before each pair
// Datagrams one turn reads from 62007 at most; a flood there cannot keep the
// thread from a pair that falls due.
inline constexpr int RDAC_READS_PER_TURN = 32;
// Without a wake-up descriptor an idle thread looks for a login this often.
inline constexpr int64_t RDAC_IDLE_POLL_US = 50'000;

// The identification thread's own state.
struct RdacState {
    int64_t pair_due_us = NO_DEADLINE;  // the pause running ends then; NO_DEADLINE: none
    int32_t counter = 0;                // the Start_rdac value printed with that pair
    bool ack_waiting = false;           // an acknowledgement read during the pause
    LineLimit lines;                    // the acknowledgement lines; the summary comes
                                        // with the first turn once it is due (the wait
                                        // bound keeps that within 5 s)
};

// One turn at now_us (monotonic). A pause that has run out ends with its line
// and the pair; then, while Start_rdac is above 0, the next pause begins (the
// counter steps on, 0 after the fourth send). Queued datagrams are read (at
// most RDAC_READS_PER_TURN); an acknowledgement takes effect when no pause
// runs, and one read during a pause right after its pair, where it always
// took effect. Returns when the next pair is due (NO_DEADLINE: none), or now_us
// when the batch was cut short and more may wait.
int64_t rdac_turn(const RdacPackets& packets, RdacState& state, const RdacContext& ctx, int64_t now_us);

// Sleeps until a datagram waits on the 62007 socket, wake_fd is signalled
// (drained here) or next_us passes (NO_DEADLINE: never; without a wake_fd at
// most RDAC_IDLE_POLL_US). True when input ended the wait.
bool rdac_wait(const RdacContext& ctx, int64_t next_us);

void* repeater_rdac(void*);

}  // namespace corvane
