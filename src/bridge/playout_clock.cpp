// SPDX-License-Identifier: GPL-2.0-or-later
#include "bridge/playout_clock.hpp"

#include <algorithm>

namespace corvane {

namespace {

HeldFrame& at(SlotPlayout& p, int64_t k) { return p.ring[static_cast<std::size_t>(k) % PLAYOUT_DEPTH]; }
const HeldFrame& at(const SlotPlayout& p, int64_t k) { return p.ring[static_cast<std::size_t>(k) % PLAYOUT_DEPTH]; }

bool is_held(const SlotPlayout& p, int64_t k) {
    const HeldFrame& e = at(p, k);
    return e.k == k && e.state == HeldState::held;
}

// Frame k's place on the grid without the delay: where a frame on time arrives.
int64_t place_of(const SlotPlayout& p, int64_t k) { return p.base_us + PLAYOUT_FRAME_US * (k - p.base_k); }

// The delay the next packet runs at: toward the target, at most a stretch a
// packet up (a shrink in a call is already at most PLAYOUT_SHRINK_US).
int64_t applied_delay(const SlotPlayout& p) {
    if (p.target_us <= p.delay_us) return p.target_us;
    return std::min(p.target_us, p.delay_us + PLAYOUT_STRETCH_US);
}

// Without a ceiling: in the order they came, each at once, or 60 ms after the
// one before when less than 58 ms have passed; measured from when the one
// before was due, not when it left, so a late wake-up is not added again.
int64_t planned_in_order(const SlotPlayout& p, const HeldFrame& head) {
    const int64_t interval = head.arrival_us - p.last_due_us;
    return interval < PLAYOUT_MIN_GAP_US ? p.last_due_us + PLAYOUT_FRAME_US : head.arrival_us;
}

int64_t planned_on_grid(const SlotPlayout& p) { return place_of(p, p.next_k) + applied_delay(p); }

int64_t not_too_soon(const SlotPlayout& p, int64_t t) { return std::max(t, p.last_send_us + PLAYOUT_MIN_GAP_US); }

// A missing frame's stand-in leaves at the end of its grace; only while a later
// frame is held or the call's frames came recently (a lost terminator costs a
// few stand-ins, then the slot falls quiet until the timeout).
int64_t stand_in_time(const SlotPlayout& p) {
    const int64_t t = not_too_soon(p, planned_on_grid(p)) + PLAYOUT_GRACE_US;
    if (p.end_k > p.next_k) return t;
    if (!p.live || (p.next_k - p.last_real_k) * PLAYOUT_FRAME_US > p.target_us + PLAYOUT_GRACE_US + PLAYOUT_TAIL_US)
        return PLAYOUT_NOTHING_DUE;
    return t;
}

int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

// Where `number` lies from the reference, the nearer of the two counters the
// master may use: 16 bits, or byte 4 alone going 255 -> 0.
int64_t number_distance(uint16_t number, uint16_t ref, bool byte_counter) {
    const int64_t d16 = static_cast<int16_t>(static_cast<uint16_t>(number - ref));
    if (!byte_counter || number > 0xFF || ref > 0xFF) return d16;
    const int64_t d8 = static_cast<int8_t>(static_cast<uint8_t>(number - ref));
    return abs64(d8) < abs64(d16) ? d8 : d16;
}

uint16_t number_of(const SlotPlayout& p, int64_t k) {
    const int64_t d = k - p.ref_k;
    if (p.byte_counter) return static_cast<uint8_t>(p.ref_number + d);
    return static_cast<uint16_t>(p.ref_number + d);
}

void renumber(SlotPlayout& p, int64_t k, uint16_t number) {
    p.ref_k = k;
    p.ref_number = number;
    p.byte_counter = number <= 0xFF;
}

void sample(SlotPlayout& p, int64_t lateness_us) {
    const int64_t capped = std::clamp<int64_t>(lateness_us, 0, std::numeric_limits<int32_t>::max());
    p.lateness[p.lateness_next] = static_cast<int32_t>(capped);
    p.lateness_next = (p.lateness_next + 1) % LATENESS_SAMPLES;
    p.lateness_count = std::min(p.lateness_count + 1, LATENESS_SAMPLES);
}

// A frame that came well past its place (half the grace) moves the grid back
// by its lateness: the wake-up noise of a clean path, far less, adds nothing.
void grow(SlotPlayout& p, int64_t ceiling_us, int64_t lateness_us) {
    if (lateness_us > p.target_us + PLAYOUT_GRACE_US / 2) p.target_us = std::min(ceiling_us, lateness_us);
}

// In a call, once the delay has reached its target and the recent frames need
// less, it comes down a little per packet, never below what they need: one
// late frame (a moment of load at the sender) then holds the rest of a long
// call only until it leaves the window.
void shrink(SlotPlayout& p) {
    if (p.delay_us < p.target_us) return;
    const int64_t need = playout_recent_need(p);
    if (p.target_us > need) p.target_us -= std::min(PLAYOUT_SHRINK_US, p.target_us - need);
}

// The grid starts at frame k: now, or 60 ms after the slot's last packet when
// less than 58 ms have passed (the header-hold rule for a call's first packet).
void anchor(SlotPlayout& p, int64_t k, int64_t now_us) {
    const int64_t interval = now_us - p.last_send_us;
    const bool hold = interval < PLAYOUT_MIN_GAP_US;
    p.base_us = hold ? p.last_send_us + PLAYOUT_FRAME_US : now_us;
    p.base_k = k;
    p.next_k = k;
    p.end_k = k;
    p.last_real_k = k;
    p.hold_k = hold ? k : -1;
    p.hold_interval_us = interval;
}

ArrivalResult arrive_in_order(SlotPlayout& p, const VoiceFrame& frame, uint16_t number, int64_t now_us) {
    if (p.end_k - p.next_k >= static_cast<int64_t>(PLAYOUT_DEPTH)) return {Arrival::overflow};
    HeldFrame& e = at(p, p.end_k);
    e.frame = frame;
    e.k = p.end_k++;
    e.arrival_us = now_us;
    e.number = number;
    e.state = HeldState::held;
    p.last_arrival_us = now_us;
    return {};
}

// Frame k, whose turn has passed: late when its stand-in left, else a repeat.
ArrivalResult behind_playout(SlotPlayout& p, int64_t ceiling_us, int64_t k, int64_t now_us) {
    HeldFrame& e = at(p, k);
    if (e.k != k || e.state != HeldState::stood_in) return {Arrival::old};
    e.state = HeldState::late_seen;
    const int64_t lateness = now_us - place_of(p, k);
    sample(p, lateness);
    grow(p, ceiling_us, lateness);
    p.last_arrival_us = now_us;
    return {Arrival::late, false, lateness};
}

}  // namespace

void playout_start(SlotPlayout& p, int64_t now_us) {
    p.last_send_us = now_us;
    p.last_due_us = now_us;
    p.last_arrival_us = now_us;
}

ArrivalResult playout_arrive(SlotPlayout& p, int64_t ceiling_us, const VoiceFrame& frame, uint16_t number,
                             int64_t now_us) {
    if (ceiling_us <= 0) return arrive_in_order(p, frame, number, now_us);
    const bool empty = p.end_k == p.next_k;
    // The slot fell quiet (its stand-ins stopped, or it played its last frame
    // of a call without a terminator): this frame starts the grid again rather
    // than catch up with a burst of stand-ins.
    if (p.live && empty && stand_in_time(p) == PLAYOUT_NOTHING_DUE) {
        const int64_t k = p.ref_k + number_distance(number, p.ref_number, p.byte_counter);
        if (k >= p.next_k && k < p.next_k + static_cast<int64_t>(PLAYOUT_DEPTH)) {
            // Still this call's numbering: the grid moves so this frame is on
            // time, and the numbers it skipped get their stand-ins first.
            p.base_k = p.next_k;
            p.base_us = now_us - PLAYOUT_FRAME_US * (k - p.next_k);
        } else {
            p.live = false;
        }
    }
    int64_t k = 0;
    // A frame of the call that just ended, behind its terminator or its last
    // stand-in, is late or old, not the start of another call.
    if (!p.live && empty && p.end_k > 0 && frame_burst_type(frame) != BURST_TYPE_HEADER) {
        const int64_t behind = p.ref_k + number_distance(number, p.ref_number, p.byte_counter);
        if (behind < p.next_k && behind >= p.next_k - PLAYOUT_WINDOW) return behind_playout(p, ceiling_us, behind, now_us);
    }
    const int64_t near = p.ref_k + number_distance(number, p.ref_number, p.byte_counter);
    const bool straggler = !p.live && !empty && frame_burst_type(frame) != BURST_TYPE_HEADER &&
                           near >= p.next_k - PLAYOUT_WINDOW && near < p.end_k;
    if (straggler) {
        // Overtaken by its call's terminator, which is still held: its place is known.
        k = near;
    } else if (!p.live) {
        if (empty) {
            // Between calls the delay comes down to what the path has needed.
            p.target_us = std::min(p.target_us, playout_lateness_p95(p));
            p.delay_us = p.target_us;
            anchor(p, p.next_k, now_us);
        }
        k = p.end_k;
        renumber(p, k, number);
        p.call_k = k;
        p.live = true;
    } else {
        k = p.ref_k + number_distance(number, p.ref_number, p.byte_counter);
        if (number > 0xFF) p.byte_counter = false;
        if (k < p.next_k - PLAYOUT_WINDOW || k >= p.next_k + static_cast<int64_t>(PLAYOUT_DEPTH) + PLAYOUT_WINDOW) {
            // Not this call's numbering: it goes on after what is held.
            k = p.end_k;
            renumber(p, k, number);
        }
    }
    if (k < p.next_k) return behind_playout(p, ceiling_us, k, now_us);
    if (k >= p.next_k + static_cast<int64_t>(PLAYOUT_DEPTH)) return {Arrival::overflow};
    if (is_held(p, k)) return {Arrival::old};
    ArrivalResult r;
    r.reordered = k < p.end_k;
    r.next_call = k >= p.call_k && p.next_k <= p.call_k;
    HeldFrame& e = at(p, k);
    e.frame = frame;
    e.k = k;
    e.arrival_us = now_us;
    e.number = number;
    e.state = HeldState::held;
    p.end_k = std::max(p.end_k, k + 1);
    p.last_real_k = std::max(p.last_real_k, k);
    if (k > p.ref_k) {
        p.ref_k = k;
        p.ref_number = number;
    }
    const int64_t lateness = now_us - place_of(p, k);
    r.lateness_us = std::max<int64_t>(0, lateness);
    sample(p, lateness);
    grow(p, ceiling_us, lateness);
    p.last_arrival_us = now_us;
    // After the terminator the next frame starts a call of its own.
    if (frame_type(frame) == FRAME_TYPE_END) p.live = false;
    return r;
}

int64_t playout_due(const SlotPlayout& p, int64_t ceiling_us) {
    if (ceiling_us <= 0) {
        if (p.end_k == p.next_k) return PLAYOUT_NOTHING_DUE;
        return not_too_soon(p, planned_in_order(p, at(p, p.next_k)));
    }
    if (is_held(p, p.next_k)) {
        // A frame a hair before its place leaves as it comes: one wake-up for
        // it, not two; the grid stays where it was.
        const int64_t t = not_too_soon(p, planned_on_grid(p));
        const int64_t arrival = at(p, p.next_k).arrival_us;
        return t - arrival <= PLAYOUT_EARLY_US ? not_too_soon(p, arrival) : t;
    }
    return stand_in_time(p);
}

PlayStep playout_step(const SlotPlayout& p, int64_t ceiling_us, int64_t now_us) {
    PlayStep s;
    const int64_t due = playout_due(p, ceiling_us);
    if (due == PLAYOUT_NOTHING_DUE || now_us < due) return s;
    s.number = number_of(p, p.next_k);
    s.first_of_call = ceiling_us > 0 && p.next_k == p.call_k;
    if (ceiling_us <= 0 || is_held(p, p.next_k)) {
        const HeldFrame& e = at(p, p.next_k);
        s.kind = PlayKind::frame;
        s.held = &e;
        s.number = e.number;
        if (ceiling_us <= 0) {
            s.hold_interval_us = e.arrival_us - p.last_due_us;
            s.header_hold = s.hold_interval_us < PLAYOUT_MIN_GAP_US;
        } else if (p.next_k == p.hold_k) {
            s.header_hold = true;
            s.hold_interval_us = p.hold_interval_us;
        }
        return s;
    }
    s.kind = PlayKind::stand_in;
    return s;
}

void playout_sent(SlotPlayout& p, int64_t ceiling_us, const PlayStep& step, int64_t sent_us) {
    if (step.kind == PlayKind::none) return;
    HeldFrame& e = at(p, p.next_k);
    if (ceiling_us <= 0) {
        p.last_due_us = planned_in_order(p, e);
    } else {
        p.delay_us = applied_delay(p);
        p.last_due_us = place_of(p, p.next_k) + p.delay_us;
        shrink(p);
    }
    if (step.kind == PlayKind::stand_in) {
        e.k = p.next_k;
        e.number = step.number;
    }
    e.state = step.kind == PlayKind::frame ? HeldState::played : HeldState::stood_in;
    p.last_send_us = sent_us;
    // A stand-in past the last frame held: nothing is held now.
    p.end_k = std::max(p.end_k, ++p.next_k);
}

void playout_skip(SlotPlayout& p) {
    at(p, p.next_k).state = HeldState::played;
    p.end_k = std::max(p.end_k, ++p.next_k);
}

void playout_end_call(SlotPlayout& p) {
    p.live = false;
    p.next_k = p.end_k;
}

int64_t playout_lateness_p95(const SlotPlayout& p) {
    if (p.lateness_count == 0) return 0;
    std::array<int32_t, LATENESS_SAMPLES> v{};
    std::copy_n(p.lateness.begin(), p.lateness_count, v.begin());
    const std::size_t n = p.lateness_count;
    const std::size_t i = std::min(n - 1, (n * 95 + 99) / 100 - 1);
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(i), v.begin() + static_cast<std::ptrdiff_t>(n));
    return v[i];
}

int64_t playout_recent_need(const SlotPlayout& p) {
    const std::size_t n = std::min(p.lateness_count, PLAYOUT_RECENT);
    int32_t most = 0;
    for (std::size_t i = 1; i <= n; ++i) most = std::max(most, p.lateness[(p.lateness_next + LATENESS_SAMPLES - i) % LATENESS_SAMPLES]);
    return most;
}

}  // namespace corvane
