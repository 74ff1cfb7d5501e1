// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The playout clock of one timeslot on the way from the master to the
// repeater. The master's frames are held as they came, keyed by their packet
// numbers, and leave on a grid: frame k of a call is due at
// start + delay + 60 ms x k. A late wake-up never moves the grid, frames that
// overtook each other leave in order, a frame whose turn comes while it is
// missing gets a stand-in, and the delay grows on late frames (up to the
// ceiling) and, once the recent frames need less, shrinks a little per packet
// in a call and down to the path's p95 between calls. With a ceiling of 0 frames leave in the
// order they came, each at once or 60 ms after the one before, with no waiting
// for a missing one and no stand-ins. Plain state and functions of the time:
// no clock, socket or allocation of its own.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "master/voice_frame.hpp"

namespace corvane {

inline constexpr int64_t PLAYOUT_NOTHING_DUE = std::numeric_limits<int64_t>::max();
inline constexpr std::size_t PLAYOUT_DEPTH = 64;        // 3.8 s of speech held at most
inline constexpr int64_t PLAYOUT_FRAME_US = 60000;      // one frame's place on the grid
inline constexpr int64_t PLAYOUT_MIN_GAP_US = 58000;    // never two packets of a slot closer
inline constexpr int64_t PLAYOUT_GRACE_US = 20000;      // a missing frame is waited for this long past its place
inline constexpr int64_t PLAYOUT_EARLY_US = 2000;       // a frame this early leaves at once (58 ms still hold)
inline constexpr int64_t PLAYOUT_STRETCH_US = 25000;    // the delay grows by at most this per packet (no gap > 90 ms)
inline constexpr int64_t PLAYOUT_TAIL_US = 2 * PLAYOUT_FRAME_US;  // stand-ins past the last arrival, beyond delay and grace
inline constexpr int64_t PLAYOUT_WINDOW = 64;           // frames this far behind the playout point are late; further a new numbering
inline constexpr std::size_t LATENESS_SAMPLES = 256;    // the recent frames the delay between calls is fitted to
inline constexpr std::size_t PLAYOUT_RECENT = 64;       // the frames (3.8 s) whose lateness the delay in a call needs
// In a call the delay comes down by at most this per packet: two packets of a
// slot then stay 58 ms apart and no gap opens.
inline constexpr int64_t PLAYOUT_SHRINK_US = PLAYOUT_FRAME_US - PLAYOUT_MIN_GAP_US;

enum class HeldState : uint8_t { empty, held, played, stood_in, late_seen };

struct HeldFrame {
    VoiceFrame frame{};
    int64_t k = -1;  // the frame's place in the slot's numbering
    int64_t arrival_us = 0;
    uint16_t number = 0;
    HeldState state = HeldState::empty;
};

enum class Arrival : uint8_t {
    held,       // waits for its turn
    late,       // its stand-in has left: dropped, counted late
    old,        // a repeat, or behind what the window knows: dropped
    overflow,   // beyond the depth: dropped
};

struct ArrivalResult {
    Arrival what = Arrival::held;
    bool reordered = false;  // a later frame was already held
    int64_t lateness_us = 0;  // against its place on the grid (undelayed); 0 when early
    bool next_call = false;   // of a call none of whose frames has left yet
};

enum class PlayKind : uint8_t { none, frame, stand_in };

struct PlayStep {
    PlayKind kind = PlayKind::none;
    const HeldFrame* held = nullptr;  // kind frame: what to convert
    uint16_t number = 0;              // the packet number of its place
    bool header_hold = false;         // a call's first header held by the 58 ms rule
    int64_t hold_interval_us = 0;     // since the slot's last packet, for its "add delay" line
    bool first_of_call = false;       // the place of a call's first frame
};

struct SlotPlayout {
    std::array<HeldFrame, PLAYOUT_DEPTH> ring{};
    bool live = false;           // a call's frames are on the grid
    int64_t base_us = 0;         // frame base_k's undelayed place
    int64_t base_k = 0;
    int64_t next_k = 0;          // the next to leave
    int64_t end_k = 0;           // one past the highest held
    int64_t last_real_k = -1;    // the highest frame that came
    uint16_t ref_number = 0;     // the packet number of frame ref_k
    int64_t ref_k = 0;
    bool byte_counter = true;    // every number of the call fits byte 4 (255 -> 0)
    int64_t delay_us = 0;        // the grid's delay, as the last packet left
    int64_t target_us = 0;       // what it grows toward, or shrinks to
    int64_t call_k = 0;          // the latest call's first frame
    int64_t last_due_us = 0;     // when the last packet was due (planned)
    int64_t last_send_us = 0;    // when it left
    int64_t last_arrival_us = 0;
    int64_t hold_k = -1;         // the call's first frame, when the 58 ms rule held it
    int64_t hold_interval_us = 0;
    std::array<int32_t, LATENESS_SAMPLES> lateness{};  // µs, of the recent frames
    std::size_t lateness_count = 0;
    std::size_t lateness_next = 0;
};

// Starts the clock: the slot's last packet counts as sent at now_us.
void playout_start(SlotPlayout& p, int64_t now_us);

// A frame with packet number `number` arrives at now_us. `ceiling_us` is the
// JitterBuffer setting.
ArrivalResult playout_arrive(SlotPlayout& p, int64_t ceiling_us, const VoiceFrame& frame, uint16_t number,
                             int64_t now_us);

// When the next packet is due (a frame or a stand-in); PLAYOUT_NOTHING_DUE when none.
int64_t playout_due(const SlotPlayout& p, int64_t ceiling_us);

// What leaves now, if anything is due by now_us; nothing changes until
// playout_sent is called with the same step.
PlayStep playout_step(const SlotPlayout& p, int64_t ceiling_us, int64_t now_us);

// The step has been handed to the socket at sent_us.
void playout_sent(SlotPlayout& p, int64_t ceiling_us, const PlayStep& step, int64_t sent_us);

// The frame of the step is not sent after all (the converter dropped it): its
// place goes, the times stay.
void playout_skip(SlotPlayout& p);

// The call stopped without its terminator (the 2 s timeout): what is held goes.
void playout_end_call(SlotPlayout& p);

// The 95th percentile of the recent lateness, µs.
int64_t playout_lateness_p95(const SlotPlayout& p);

// The most any of the last PLAYOUT_RECENT frames was late, µs: what the delay in a call needs.
int64_t playout_recent_need(const SlotPlayout& p);

}  // namespace corvane
