// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The Motorola link reader: registration, keep-alives, peer requests and the
// dispatch of every packet accepted on the Motorola socket.
#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <span>
#include <type_traits>

#include "core/link_state.hpp"
#include "core/master_address.hpp"
#include "core/notice.hpp"
#include "core/shared_address.hpp"
#include "core/status_board.hpp"

namespace corvane {

// Keep-alive steps (the request to the repeater, the "A" to the master) fall
// due this far apart on the monotonic clock.
inline constexpr int64_t KEEPALIVE_PERIOD_US = 5'000'000;
// Datagrams one turn reads at most before it returns: a flood can delay a due
// keep-alive step by one such batch, never more.
inline constexpr int READS_PER_TURN = 128;
inline constexpr int REPEATER_ALIVE_SECONDS = 20;

// Console flag for the reader's extra lines; 1 for the life of the daemon.
extern uint8_t debug;

struct ReaderContext;

// A converter the reader hands accepted voice (0x80/0x81) or data (0x84) packets
// to: a function over the converter's own state and that state (it lives with the
// converter and belongs to the reader thread). `packet` is the accepted datagram,
// trailer included, so the converter can tell a packet too short for the fields
// it reads. The function returns true when the packet is dropped, which ends the
// reader's turn at once.
//
// Made only by `bind`, which takes the function as a template argument and the
// state as a reference of the type that function takes: a state of another type
// does not compile. The stored pointer is typed again in one place, the thunk
// that `bind` makes for that very pair.
class PacketHook {
public:
    template <class State>
    using Handle = bool (*)(State&, std::span<const uint8_t>, const ReaderContext&);

    PacketHook() = default;

    template <auto handle, class State>
        requires std::is_same_v<decltype(handle), Handle<State>>
    static PacketHook bind(State& state) {
        return PacketHook(
            [](void* target, std::span<const uint8_t> packet, const ReaderContext& ctx) {
                return handle(*static_cast<State*>(target), packet, ctx);
            },
            &state);
    }

    explicit operator bool() const { return call_ != nullptr; }

    bool operator()(std::span<const uint8_t> packet, const ReaderContext& ctx) const {
        return call_ != nullptr && call_(target_, packet, ctx);
    }

private:
    using Call = bool (*)(void*, std::span<const uint8_t>, const ReaderContext&);
    PacketHook(Call call, void* target) : call_(call), target_(target) {}
    Call call_ = nullptr;
    void* target_ = nullptr;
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
    int received = -1;           // bytes of the last datagram this turn if accepted, else -1
    int64_t keepalive_due_us = 0;  // next keep-alive step, monotonic; set at the thread's start
    bool heard_repeater = false;  // a packet from RptrIP was accepted since the last keep-alive step
    RateLimitedNotice bad_trailers;     // datagrams from RptrIP that failed the check
    RateLimitedNotice reregistrations;  // registrations sent again to a silent repeater
};

// Sockets, peers and shared state the reader works with.
struct ReaderContext {
    int motorola_sock = -1;  // Corvane_sock
    int audio_sock = -1;     // 62006 socket, for the keep-alive "A"
    sockaddr_in repeater{};  // RptrIP:RptrPort
    sockaddr_in master_audio{};  // MasterIP:62006; its address stands when `master` is null
    const MasterAddress* master = nullptr;  // the daemon's: read at each send
    const uint8_t* key = nullptr;
    // The thread body's: a stop keeps standard output locked until its _exit,
    // so the stop lines are the log's last (a test's turn leaves it free).
    bool stop_holds_log = false;
    LinkState* link = nullptr;
    SharedAddress* from = nullptr;  // fromUser2
    StatusBoard* board = nullptr;   // what the reader and its converters publish; nullptr: nothing
    ReaderHooks hooks;
};

// Sends len bytes from the 62006 socket to the master's port 62006 at its
// current address (nothing while none is known).
void send_to_master(const ReaderContext& ctx, const uint8_t* data, std::size_t len);

enum class TurnOutcome { carry_on, stop };

struct ReaderWake {
    TurnOutcome outcome = TurnOutcome::carry_on;
    int64_t next_us = 0;  // when the next turn is due at the latest (monotonic), input aside
};

// Thread start: the registration request, then the start line.
void reader_start(const ReaderContext& ctx);

// The first keep-alive step falls due one period after now_us.
void arm_keep_alive(ReaderState& state, int64_t now_us);

// One turn at now_us (monotonic): every queued datagram in arrival order, at
// most READS_PER_TURN, each handled as below, then the keep-alive step if it is
// due. Returns when to run again: at once when the batch was cut short, else at
// the next keep-alive step (or earlier, when a datagram arrives). `stop` means
// the peer list was too long and the daemon must end (the message is printed).
ReaderWake link_reader_turn(ReaderState& state, const ReaderContext& ctx, int64_t now_us);

// One datagram of n bytes (or -1 for none) from sender, already in sendBuffer:
// verified, dispatched, then the 26-byte rule and the keep-alive step if due at
// now_us. A packet its converter drops skips both; the next handling makes up.
TurnOutcome link_reader_handle(ReaderState& state, const ReaderContext& ctx, const sockaddr_in& sender, int n,
                               int64_t now_us);

// Thread body; the argument is ignored. Sleeps in poll() on the Motorola
// socket until a datagram arrives or the next keep-alive step is due.
void* send_voice_to_master(void*);

}  // namespace corvane
