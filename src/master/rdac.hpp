// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// RDAC identification toward the master: the 225- and 71-byte packets, sent as
// a pair up to four times, 6 s apart, after each login until acknowledged.
#include <netinet/in.h>

#include <array>
#include <cstdint>

#include "core/link_state.hpp"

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
    sockaddr_in master_rdac{};
    in_addr_t master_ip = 0;
    LinkState* link = nullptr;
    void (*pause_seconds)(unsigned) = nullptr;  // the 6 s wait; tests skip it
    int wake_fd = -1;  // signalled by the supervisor at each login; -1: none
};

// One turn of the identification loop without its 1 ms sleep.
void rdac_turn(const RdacPackets& packets, const RdacContext& ctx);

// Between turns while no cycle runs: waits until a datagram is waiting on the
// 62007 socket or wake_fd is signalled (drained here), at most timeout_ms (-1:
// for ever). Returns at once, true, while a cycle runs, and false without a
// wake_fd, so the thread falls back to its 1 ms turns. True when woken.
bool rdac_idle_wait(const RdacContext& ctx, int timeout_ms = -1);

void* repeater_rdac(void*);

}  // namespace corvane
