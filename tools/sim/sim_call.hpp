// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A voice call as a scenario step: "T:call=group,src=2620123,dst=9,superframes=3,..."
// (both simulators), and the vocoder frames it carries.
#include <array>
#include <cstddef>
#include <cstdint>

#include "dmr/full_lc.hpp"
#include "sim_talker_alias.hpp"

namespace corvane::sim {

// "err=K/F/A+B": A bits of the part-A codeword and B bits of the part-B codeword
// flipped in vocoder frame F (1..3) of burst K (1 = the call's first burst).
struct BitFlips {
    int burst = 0;
    int frame = 0;
    int a = 0;
    int b = 0;
};

inline constexpr int MAX_FLIPS = 4;

// "again=K/J": right after burst K (1 = the call's first burst), burst J is
// sent once more with its own packet number: J = K repeats it, J = K - 3 is
// one three behind.
struct Resend {
    int after = 0;
    int burst = 0;
};
inline constexpr int MAX_RESENDS = 4;
inline constexpr uint64_t VOCODER_MASK = (uint64_t{1} << 49) - 1;

// Master only: calls shaped as paths and other repeaters deliver them.
struct NetworkShape {
    int overtake_ms = 0;     // "overtake=MS": the first header leaves MS ms after burst A
    int stray_after = 0;     // "oldterm=K/D": 30 ms after burst K (1 = the call's first burst),
    int stray_behind = 0;    //   a terminator numbered D behind burst K
    bool stray_queued = false;  // "oldterm-queued": the stray in a 60 ms place of its own, 60 ms after
                                // burst K, and every frame after it 60 ms later
    bool wakeup = false;     // "wakeup": two wake-up frames first, a sync frame between D and E
};

struct CallSpec {
    bool private_call = false;  // Motorola opcode 0x81, master call type 0
    uint32_t src = 2620123;
    uint32_t dst = 9;
    int superframes = 3;  // six bursts A..F each
    int headers = 1;      // the first header, then repeats
    int ts = 2;           // timeslot 1 or 2
    bool terminator = true;
    bool sync = false;     // master: a sync frame before the first header
    bool fixed_voice = false;  // every vocoder frame `voice`; else pseudo-random from `seed`
    uint64_t voice = 0;
    uint32_t seed = 1;
    long first_packet = -1;  // -1: the simulator's running packet number
    bool byte4_counter = false;  // "pn8": packet numbers count in byte 4 alone, 255 then 0
    bool skip_zero = false;      // "skip0": a counter that wraps leaves 0 out
    BitFlips flips[MAX_FLIPS];
    int flip_count = 0;
    Resend resends[MAX_RESENDS];
    int resend_count = 0;
    SimAlias alias;  // --talker-alias: its LCs in every other superframe
    NetworkShape shape;
};

// The packet number of packet `index` (sending order, from 0) of a call whose
// first packet is numbered `first`, by the call's counter rule.
uint16_t call_packet_number(const CallSpec& s, uint16_t first, int index);

// Parses what follows "call=". False on an unknown key or a value out of range.
bool parse_call(const char* text, CallSpec& spec);

inline int call_bursts(const CallSpec& s) { return 6 * s.superframes; }
// Headers, bursts and the terminator (if any); the sync frame is not counted.
inline int call_packets(const CallSpec& s) { return s.headers + call_bursts(s) + (s.terminator ? 1 : 0); }

// The 49-bit vocoder frame `slot` (0..2) of burst `burst` (0-based) of the call,
// bit 0 of the frame being bit 48 of the value.
uint64_t call_vocoder(const CallSpec& s, int burst, int slot);

// The call's full LC: FLCO 0 for a group call, 3 for a private one, dst, src.
inline FullLc call_lc(const CallSpec& s) { return make_voice_lc(voice_flco(s.private_call), s.dst, s.src); }

// The embedded link control of the call (call_lc): the 32 of its 128 bits
// that burst `letter` (1..4 = B..E) of a superframe carries.
std::array<uint8_t, 32> call_embedded_lc(const CallSpec& s, int letter);

// Packet `index` of a call in sending order: [sync frame], headers, bursts, [terminator].
enum class CallPart { sync, header, burst, terminator, none };
struct CallPosition {
    CallPart part = CallPart::none;
    int n = 0;  // header or burst number within the call, from 0
};
int call_length(const CallSpec& s, bool with_sync);
CallPosition call_position(const CallSpec& s, bool with_sync, int index);

inline constexpr double PACKET_INTERVAL = 0.060;  // one burst is 60 ms of speech
inline constexpr int MAX_CALLS = 4;               // calls sent at the same time

// A call being sent: packet k is due at start + k * PACKET_INTERVAL.
struct OutgoingCall {
    bool active = false;
    CallSpec spec;
    bool with_sync = false;
    uint8_t seq = 0;           // Motorola call sequence number
    uint8_t ctrl[4] = {};      // Motorola call-control bytes
    uint16_t first_pn = 0;
    double start = 0;
    int next = 0;
};

// Takes a free entry of calls for the call described at `now`, with the packet numbers from
// next_pn on (unless the call asks for its own); next_pn moves past them.
OutgoingCall* start_call(OutgoingCall (&calls)[MAX_CALLS], const CallSpec& spec, bool with_sync, double now,
                         uint16_t& next_pn);

// Sends every packet that is due at `now` with send(call, position, packet number);
// returns when the next one is due (1e12 when none).
template <typename Send>
double send_due_packets(OutgoingCall (&calls)[MAX_CALLS], double now, Send&& send) {
    double next_due = 1e12;
    for (OutgoingCall& c : calls) {
        if (!c.active) continue;
        const int length = call_length(c.spec, c.with_sync);
        while (c.next < length && c.start + c.next * PACKET_INTERVAL <= now) {
            const CallPosition pos = call_position(c.spec, c.with_sync, c.next);
            send(c, pos, call_packet_number(c.spec, c.first_pn, c.next));
            for (int i = 0; pos.part == CallPart::burst && i < c.spec.resend_count; ++i) {
                const Resend& r = c.spec.resends[i];
                if (r.after != pos.n + 1) continue;
                const int index = c.next - pos.n + (r.burst - 1);
                send(c, CallPosition{CallPart::burst, r.burst - 1}, call_packet_number(c.spec, c.first_pn, index));
            }
            ++c.next;
        }
        if (c.next >= length) c.active = false;
        else if (c.start + c.next * PACKET_INTERVAL < next_due) next_due = c.start + c.next * PACKET_INTERVAL;
    }
    return next_due;
}

// "group 2620123 -> 9, ts2, 3 superframes, 1 header" for the set-up line.
void describe_call(const CallSpec& s, char* out, std::size_t capacity);

// Percentiles of `n` values (sorted in place); p in 0..100, nearest rank.
double percentile(double* values, int n, double p);

}  // namespace corvane::sim
