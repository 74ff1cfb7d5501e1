// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The daemon's four UDP sockets, the fixed ports and the peer addresses.
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

namespace corvane {

struct Config;

inline constexpr uint16_t LISTEN_REPEATER_PORT = 62005;
inline constexpr uint16_t LISTEN_REPEATER_AUDIO_PORT = 62006;
inline constexpr uint16_t LISTEN_REPEATER_rdac_PORT = 62007;
inline constexpr uint16_t MASTER_AUDIO_PORT = 62006;  // master's voice, login, keep-alive port
inline constexpr uint16_t MASTER_RDAC_PORT = 62007;   // master's identification port

// Handles are -1 until their opener succeeds.
struct Sockets {
    int Local_Repeater_srv_sock = -1;        // 62005, non-blocking
    int Local_Repeater_audio_srv_sock = -1;  // 62006, blocking
    int Local_Repeater_rdac_srv_sock = -1;   // 62007, non-blocking
    int Corvane_sock = -1;                   // RptrPort, non-blocking
};

// Where the daemon sends; derived from the configuration once at start.
struct Peers {
    sockaddr_in master_audio{};  // MasterIP:62006
    sockaddr_in master_rdac{};   // MasterIP:62007
    sockaddr_in repeater{};      // RptrIP:RptrPort
};

// Local ports to bind; the fixed ones by default, ephemeral ones in tests.
struct LocalPorts {
    uint16_t service = LISTEN_REPEATER_PORT;
    uint16_t audio = LISTEN_REPEATER_AUDIO_PORT;
    uint16_t rdac = LISTEN_REPEATER_rdac_PORT;
    uint16_t motorola = 0;  // RptrPort
};

extern const char* LISTEN_IP;
extern Sockets sockets;
extern Peers peers;

sockaddr_in make_address(const char* dotted, uint16_t port);
Peers make_peers(const Config& cfg, uint16_t master_audio_port = MASTER_AUDIO_PORT,
                 uint16_t master_rdac_port = MASTER_RDAC_PORT);

// Openers: 0 on success, else the error number (message printed, handle
// stays -1). Each binds its port; none is ever used unbound.
int Local_Repeater_srv_open(uint16_t port = LISTEN_REPEATER_PORT);
int Local_Repeater_audio_srv_open(uint16_t port = LISTEN_REPEATER_AUDIO_PORT);
int Local_Repeater_rdac_srv_open(uint16_t port = LISTEN_REPEATER_rdac_PORT);
int Corvane(uint16_t port);

// Closes every open socket and sets its handle back to -1.
void close_sockets();

// One datagram; the outcome is not examined. A handle of -1 sends nothing.
void send_datagram(int sock, const sockaddr_in& to, const uint8_t* data, std::size_t len);

// Sends len bytes from Corvane_sock to the Motorola repeater.
void SEND(unsigned len, const uint8_t* data);

// The bound local port of a socket (for tests that bind port 0).
uint16_t local_port(int sock);

}  // namespace corvane
