// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The playout clock of one timeslot on the way from the master to the
// repeater: when each held frame leaves, and what leaves in place of one that
// is not there. Two clocks, one chosen when the slot is made:
// - GridClock (JitterBuffer above 0): frames are held as they came, keyed by
//   their packet numbers, and leave on a grid: frame k of a call is due at
//   start + delay + 60 ms x k. A late wake-up never moves the grid, frames
//   that overtook each other leave in order, a frame whose turn comes while it
//   is missing is waited for while the delay can still grow to reach it
//   (never a gap over 90 ms), then gets a stand-in; the delay grows on late
//   frames (up to the ceiling) and, once the recent frames need less, shrinks
//   a little per packet in a call and down to the path's p95 between calls.
// - ArrivalClock (JitterBuffer=0): frames leave in the order they came, each
//   at once or 60 ms after the one before, with no waiting for a missing one.
// Plain state and functions of the time: no clock, socket or allocation of
// their own. What a place holds (a frame, a stand-in, nothing) is the clock's;
// what a call is (header, bursts, terminator) is the slot's.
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
inline constexpr int64_t PLAYOUT_WINDOW = 64;           // frames this far behind the playout point are late; further a new numbering
inline constexpr std::size_t LATENESS_SAMPLES = 256;    // the recent frames the delay between calls is fitted to
inline constexpr std::size_t PLAYOUT_RECENT = 64;       // the frames (3.8 s) whose lateness the delay in a call needs
// In a call the delay comes down by at most this per packet: two packets of a
// slot then stay 58 ms apart and no gap opens.
inline constexpr int64_t PLAYOUT_SHRINK_US = PLAYOUT_FRAME_US - PLAYOUT_MIN_GAP_US;
// A call whose frames stop gets at most this many stand-ins past its last
// frame; then the slot closes it (360 ms: the repeater is not left keyed).
inline constexpr int64_t PLAYOUT_TAIL_PLACES = 6;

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
    bool header_place = false;  // a call's first frame to come, a burst: its header's place is kept
    bool plays = false;       // late, yet it leaves (the call's own terminator, in the next place)
};

// What the next place holds: a frame that came, or none (the slot decides
// what stands in for it, or leaves it empty).
enum class PlayKind : uint8_t { none, frame, missing };

struct PlayStep {
    PlayKind kind = PlayKind::none;
    const HeldFrame* held = nullptr;  // kind frame: what to convert
    uint16_t number = 0;              // the packet number of its place
    bool header_hold = false;         // a call's first header held by the 58 ms rule
    int64_t hold_interval_us = 0;     // since the slot's last packet, for its "add delay" line
    bool first_of_call = false;       // the place of a call's first frame
    // kind missing: the frame held next after this place, if any (what the
    // missing one was is told by what follows it).
    const HeldFrame* next_held = nullptr;
    bool header_place = false;        // kind missing: the place kept for the call's header
};

// A ring of held frames keyed by place.
class FrameRing {
public:
    HeldFrame& at(int64_t k) { return ring_[static_cast<std::size_t>(k) % PLAYOUT_DEPTH]; }
    const HeldFrame& at(int64_t k) const { return ring_[static_cast<std::size_t>(k) % PLAYOUT_DEPTH]; }
    bool is_held(int64_t k) const { return at(k).k == k && at(k).state == HeldState::held; }
    void hold(int64_t k, const VoiceFrame& frame, uint16_t number, int64_t now_us);

private:
    std::array<HeldFrame, PLAYOUT_DEPTH> ring_{};
};

// Frames in the order they came. Its calls are the slot's: nothing here
// waits for a missing frame, stands in for one or closes a call.
class ArrivalClock {
public:
    void start(int64_t now_us) { last_send_us_ = last_due_us_ = now_us; }
    // Held at the end, or refused beyond the depth.
    ArrivalResult arrive(const VoiceFrame& frame, uint16_t number, int64_t now_us);
    // When the next packet is due; PLAYOUT_NOTHING_DUE when none.
    int64_t due() const;
    // What leaves now, if anything is due by now_us; nothing changes until
    // sent() or skip() is called with the same step.
    PlayStep step(int64_t now_us) const;
    void sent(const PlayStep& step, int64_t sent_us);
    void skip() { ring_.at(next_k_++).state = HeldState::played; }
    void end_call() { next_k_ = end_k_; }

private:
    int64_t planned(const HeldFrame& head) const;

    FrameRing ring_;
    int64_t next_k_ = 0;
    int64_t end_k_ = 0;
    int64_t last_due_us_ = 0;
    int64_t last_send_us_ = 0;
};

// Frames on the grid.
class GridClock {
public:
    explicit GridClock(int64_t ceiling_us = 500000) : ceiling_us_(ceiling_us) {}
    void start(int64_t now_us);
    ArrivalResult arrive(const VoiceFrame& frame, uint16_t number, int64_t now_us);
    int64_t due() const;
    PlayStep step(int64_t now_us) const;
    void sent(const PlayStep& step, int64_t sent_us);
    void skip();
    // The missing place is left empty: nothing left, yet a frame of it that
    // comes later is late, as after a stand-in.
    void leave_empty();
    // The call stopped without its terminator (the 2 s timeout): what is held
    // goes, and the next frame starts the grid again.
    void end_call();
    // When a call whose frames stopped is closed: in the place after its last
    // stand-in; PLAYOUT_NOTHING_DUE while its frames still come or none is on.
    int64_t close_due() const;
    uint16_t close_number() const { return number_of(next_k_); }
    // The closing packet took the next place at sent_us; the call is over.
    void closed(int64_t sent_us);
    // A packet went out at sent_us ahead of the one due: that one and all
    // after it move a place later.
    void make_room(int64_t sent_us);

    // The 95th percentile of the recent lateness, µs.
    int64_t lateness_p95() const;
    // The most any of the last PLAYOUT_RECENT frames was late, µs: what the delay in a call needs.
    int64_t recent_need() const;
    int64_t delay_us() const { return delay_us_; }
    int64_t target_us() const { return target_us_; }
    // The delay earlier calls left, as if their frames had been this late (tests).
    void assume_history(int64_t lateness_us);

private:
    int64_t place_of(int64_t k) const { return base_us_ + PLAYOUT_FRAME_US * (k - base_k_); }
    int64_t applied_delay() const;
    int64_t planned() const { return place_of(next_k_) + applied_delay(); }
    int64_t not_too_soon(int64_t t) const;
    int64_t missing_until() const;
    bool tail_spent() const;
    int64_t k_of(uint16_t number) const;
    uint16_t number_of(int64_t k) const;
    void renumber(int64_t k, uint16_t number);
    void sample(int64_t lateness_us);
    void grow(int64_t lateness_us);
    void shrink();
    void anchor(int64_t k, int64_t now_us);
    void pass_place(bool played);
    ArrivalResult behind(int64_t k, const VoiceFrame& frame, int64_t now_us);
    ArrivalResult header_for_kept_place(const VoiceFrame& frame, uint16_t number, int64_t now_us);

    int64_t ceiling_us_;
    FrameRing ring_;
    bool live_ = false;           // a call's frames are on the grid
    int64_t base_us_ = 0;         // frame base_k's undelayed place
    int64_t base_k_ = 0;
    int64_t next_k_ = 0;          // the next to leave
    int64_t end_k_ = 0;           // one past the highest held
    int64_t last_real_k_ = -1;    // the highest frame that came
    uint16_t ref_number_ = 0;     // the packet number of frame ref_k
    int64_t ref_k_ = 0;
    bool byte_counter_ = true;    // every number of the call fits byte 4 (255 -> 0)
    int64_t delay_us_ = 0;        // the grid's delay, as the last packet left
    int64_t target_us_ = 0;       // what it grows toward, or shrinks to
    int64_t call_k_ = 0;          // the latest call's first frame
    int64_t last_send_us_ = 0;    // when the last packet left
    int64_t hold_k_ = -1;         // the call's first frame, when the 58 ms rule held it
    int64_t header_k_ = -1;       // the place kept for the header of a call that began with a burst
    int64_t hold_interval_us_ = 0;
    std::array<int32_t, LATENESS_SAMPLES> lateness_{};  // µs, of the recent frames
    std::size_t lateness_count_ = 0;
    std::size_t lateness_next_ = 0;
};

}  // namespace corvane
