// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The Motorola link reader: registration, keep-alives, peer requests and the
// dispatch of every packet accepted on the Motorola socket.
#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <span>

#include "core/link_state.hpp"
#include "core/monotonic.hpp"
#include "core/notice.hpp"
#include "core/shared_address.hpp"

namespace corvane {

inline constexpr int KEEPALIVE_TURNS = 1000;  // 5 ms turns: at least 5 s apart
inline constexpr int REPEATER_ALIVE_SECONDS = 20;

// Console flag for the reader's extra lines; 1 for the life of the daemon.
extern uint8_t debug;

struct ReaderContext;

// A converter the reader hands accepted voice (0x80/0x81) or data (0x84) packets
// to. `state` is the converter's own (it lives with the converter and belongs to
// the reader thread); `packet` is the accepted datagram, trailer included, so
// the converter can tell a packet too short for the fields it reads. Returns
// true when the packet is dropped, which ends the reader's turn at once.
struct PacketHook {
    bool (*handle)(void* state, std::span<const uint8_t> packet, const ReaderContext& ctx) = nullptr;
    void* state = nullptr;

    bool operator()(std::span<const uint8_t> packet, const ReaderContext& ctx) const {
        return handle != nullptr && handle(state, packet, ctx);
    }
};

// The converters of the reader: voice to the master, position reports.
struct ReaderHooks {
    PacketHook voice;
    PacketHook data;
};

// Set by main before the threads start; read once by the reader thread.
extern ReaderHooks link_reader_hooks;

// Everything the reader thread owns.
struct ReaderState {
    std::array<uint8_t, 224> sendBuffer{};
    int received = -1;           // bytes accepted this turn, -1 for none
    int turns = 0;               // turns since the last keep-alive request
    bool heard_repeater = false;  // a packet from RptrIP was accepted since the last keep-alive step
    RateLimitedNotice bad_trailers;     // datagrams from RptrIP that failed the check
    RateLimitedNotice reregistrations;  // registrations sent again to a silent repeater
};

// Sockets, peers and shared state the reader works with.
struct ReaderContext {
    int motorola_sock = -1;  // Corvane_sock
    int audio_sock = -1;     // 62006 socket, for the keep-alive "A"
    sockaddr_in repeater{};  // RptrIP:RptrPort
    sockaddr_in master_audio{};  // MasterIP:62006
    const uint8_t* key = nullptr;
    LinkState* link = nullptr;
    SharedAddress* from = nullptr;  // fromUser2
    ReaderHooks hooks;
    int64_t (*now_s)() = monotonic_seconds;  // paces the operator notices
};

enum class TurnOutcome { carry_on, stop };

// Thread start: the registration request, then the start line.
void reader_start(const ReaderContext& ctx);

// One turn without its 5 ms sleep. `stop` means the peer list was too long and
// the daemon must end (the message is printed already).
TurnOutcome link_reader_turn(ReaderState& state, const ReaderContext& ctx);

// The turn after its read: n bytes (or -1 for none) from sender already in sendBuffer.
TurnOutcome link_reader_handle(ReaderState& state, const ReaderContext& ctx, const sockaddr_in& sender, int n);

// Thread body; the argument is ignored.
void* send_voice_to_hytera(void*);

}  // namespace corvane
