// SPDX-License-Identifier: GPL-2.0-or-later
#include "bridge/playout_clock.hpp"

#include <algorithm>

namespace corvane {

namespace {

int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

// Where `number` lies from the reference, the nearer of the two counters the
// master may use: 16 bits, or byte 4 alone going 255 -> 0.
int64_t number_distance(uint16_t number, uint16_t ref, bool byte_counter) {
    const int64_t d16 = static_cast<int16_t>(static_cast<uint16_t>(number - ref));
    if (!byte_counter || number > 0xFF || ref > 0xFF) return d16;
    const int64_t d8 = static_cast<int8_t>(static_cast<uint8_t>(number - ref));
    return abs64(d8) < abs64(d16) ? d8 : d16;
}

bool is_header(const VoiceFrame& f) { return frame_type(f) == FRAME_TYPE_VOICE && frame_burst_type(f) == BURST_TYPE_HEADER; }

}  // namespace

void FrameRing::hold(int64_t k, const VoiceFrame& frame, uint16_t number, int64_t now_us) {
    HeldFrame& e = at(k);
    e.frame = frame;
    e.k = k;
    e.arrival_us = now_us;
    e.number = number;
    e.state = HeldState::held;
}

// ---- in arrival order -------------------------------------------------------

ArrivalResult ArrivalClock::arrive(const VoiceFrame& frame, uint16_t number, int64_t now_us) {
    if (end_k_ - next_k_ >= static_cast<int64_t>(PLAYOUT_DEPTH)) return {Arrival::overflow};
    ring_.hold(end_k_++, frame, number, now_us);
    return {};
}

// Each at once, or 60 ms after the one before when less than 58 ms have
// passed; measured from when the one before was due, not when it left, so a
// late wake-up is not added again.
int64_t ArrivalClock::planned(const HeldFrame& head) const {
    const int64_t interval = head.arrival_us - last_due_us_;
    return interval < PLAYOUT_MIN_GAP_US ? last_due_us_ + PLAYOUT_FRAME_US : head.arrival_us;
}

int64_t ArrivalClock::due() const {
    if (end_k_ == next_k_) return PLAYOUT_NOTHING_DUE;
    return std::max(planned(ring_.at(next_k_)), last_send_us_ + PLAYOUT_MIN_GAP_US);
}

PlayStep ArrivalClock::step(int64_t now_us) const {
    PlayStep s;
    const int64_t d = due();
    if (d == PLAYOUT_NOTHING_DUE || now_us < d) return s;
    const HeldFrame& e = ring_.at(next_k_);
    s.kind = PlayKind::frame;
    s.held = &e;
    s.number = e.number;
    s.hold_interval_us = e.arrival_us - last_due_us_;
    s.header_hold = s.hold_interval_us < PLAYOUT_MIN_GAP_US;
    return s;
}

void ArrivalClock::sent(const PlayStep& step, int64_t sent_us) {
    if (step.kind == PlayKind::none) return;
    HeldFrame& e = ring_.at(next_k_);
    last_due_us_ = planned(e);
    e.state = HeldState::played;
    last_send_us_ = sent_us;
    ++next_k_;
}

// ---- on the grid ------------------------------------------------------------

// The delay the next packet runs at: toward the target, at most a stretch a
// packet up (a shrink in a call is already at most PLAYOUT_SHRINK_US).
int64_t GridClock::applied_delay() const {
    if (target_us_ <= delay_us_) return target_us_;
    return std::min(target_us_, delay_us_ + PLAYOUT_STRETCH_US);
}

int64_t GridClock::not_too_soon(int64_t t) const { return std::max(t, last_send_us_ + PLAYOUT_MIN_GAP_US); }

// Past the last frame that came, stand-ins go on while the delay could still
// be what holds the rest back (at most PLAYOUT_TAIL_PLACES); then the call
// is closed.
bool GridClock::tail_spent() const {
    const int64_t past = next_k_ - last_real_k_;
    return past > PLAYOUT_TAIL_PLACES || past * PLAYOUT_FRAME_US > target_us_ + PLAYOUT_GRACE_US + 2 * PLAYOUT_FRAME_US;
}

// A missing frame is waited for past its grace as long as the delay can grow
// to reach it without a gap over 90 ms (25 ms a packet, within the ceiling);
// the place kept for a call's header, a frame time.
int64_t GridClock::missing_until() const {
    if (end_k_ <= next_k_ && (!live_ || tail_spent())) return PLAYOUT_NOTHING_DUE;
    const int64_t t = not_too_soon(planned());
    if (next_k_ == header_k_) return not_too_soon(planned() + 2 * PLAYOUT_FRAME_US);
    const int64_t stretch = std::min(last_send_us_ + PLAYOUT_FRAME_US + PLAYOUT_STRETCH_US,
                                     place_of(next_k_) + ceiling_us_ + PLAYOUT_GRACE_US);
    return std::max(t + PLAYOUT_GRACE_US, stretch);
}

int64_t GridClock::close_due() const {
    if (!live_ || end_k_ > next_k_ || !tail_spent()) return PLAYOUT_NOTHING_DUE;
    return not_too_soon(planned());
}

void GridClock::closed(int64_t sent_us) {
    delay_us_ = applied_delay();
    last_send_us_ = sent_us;
    pass_place(false);
    live_ = false;
    header_k_ = -1;
}

// The next place is passed: its frame played (or dropped), or nothing of it
// came (a stand-in, or left empty), so a frame of it that comes later is late.
void GridClock::pass_place(bool played) {
    HeldFrame& e = ring_.at(next_k_);
    if (!played) {
        e.k = next_k_;
        e.number = number_of(next_k_);
    }
    e.state = played ? HeldState::played : HeldState::stood_in;
    if (next_k_ == header_k_) header_k_ = -1;  // no header came: the call opened with one of its own
    // Past the last frame held: nothing is held now.
    end_k_ = std::max(end_k_, ++next_k_);
}

int64_t GridClock::k_of(uint16_t number) const { return ref_k_ + number_distance(number, ref_number_, byte_counter_); }

uint16_t GridClock::number_of(int64_t k) const {
    const int64_t d = k - ref_k_;
    if (byte_counter_) return static_cast<uint8_t>(ref_number_ + d);
    return static_cast<uint16_t>(ref_number_ + d);
}

void GridClock::renumber(int64_t k, uint16_t number) {
    ref_k_ = k;
    ref_number_ = number;
    byte_counter_ = number <= 0xFF;
}

void GridClock::sample(int64_t lateness_us) {
    const int64_t capped = std::clamp<int64_t>(lateness_us, 0, std::numeric_limits<int32_t>::max());
    lateness_[lateness_next_] = static_cast<int32_t>(capped);
    lateness_next_ = (lateness_next_ + 1) % LATENESS_SAMPLES;
    lateness_count_ = std::min(lateness_count_ + 1, LATENESS_SAMPLES);
}

// A frame that came well past its place (half the grace) moves the grid back
// by its lateness: the wake-up noise of a clean path, far less, adds nothing.
void GridClock::grow(int64_t lateness_us) {
    if (lateness_us > target_us_ + PLAYOUT_GRACE_US / 2) target_us_ = std::min(ceiling_us_, lateness_us);
}

// In a call, once the delay has reached its target and the recent frames need
// less, it comes down a little per packet, never below what they need: one
// late frame (a moment of load at the sender) then holds the rest of a long
// call only until it leaves the window.
void GridClock::shrink() {
    if (delay_us_ < target_us_) return;
    const int64_t need = recent_need();
    if (target_us_ > need) target_us_ -= std::min(PLAYOUT_SHRINK_US, target_us_ - need);
}

// The grid starts at frame k: now, or 60 ms after the slot's last packet when
// less than 58 ms have passed (the header-hold rule for a call's first packet).
void GridClock::anchor(int64_t k, int64_t now_us) {
    const int64_t interval = now_us - last_send_us_;
    const bool hold = interval < PLAYOUT_MIN_GAP_US;
    base_us_ = hold ? last_send_us_ + PLAYOUT_FRAME_US : now_us;
    base_k_ = k;
    next_k_ = k;
    end_k_ = k;
    last_real_k_ = k;
    hold_k_ = hold ? k : -1;
    hold_interval_us_ = interval;
}

// Frame k, whose turn has passed: late when its stand-in left, else a repeat
// (or, behind the call's first frame, a stray of an earlier call).
ArrivalResult GridClock::behind(int64_t k, const VoiceFrame& frame, int64_t now_us) {
    HeldFrame& e = ring_.at(k);
    if (k < call_k_ || e.k != k || e.state != HeldState::stood_in) return {Arrival::old};
    e.state = HeldState::late_seen;
    const int64_t lateness = now_us - place_of(k);
    sample(lateness);
    grow(lateness);
    ArrivalResult r{Arrival::late, false, lateness};
    if (frame_type(frame) == FRAME_TYPE_END && live_ && !ring_.is_held(next_k_)) {
        // The call's own terminator: it still ends the call, in the next place.
        VoiceFrame moved = frame;
        const uint16_t number = number_of(next_k_);
        set_frame_packet_number(moved, number);
        ring_.hold(next_k_, moved, number, now_us);
        end_k_ = std::max(end_k_, next_k_ + 1);
        live_ = false;
        r.plays = true;
    }
    return r;
}

// A header for the place kept before its call's first burst: it leaves first.
// The grid stays the burst's: the packets after the header catch up with it
// (58 ms apart), so its lateness costs the call only while they do.
ArrivalResult GridClock::header_for_kept_place(const VoiceFrame& frame, uint16_t number, int64_t now_us) {
    ring_.hold(header_k_, frame, number, now_us);
    header_k_ = -1;
    ArrivalResult r;
    r.reordered = true;
    r.next_call = true;
    return r;
}

void GridClock::start(int64_t now_us) { last_send_us_ = now_us; }

void GridClock::assume_history(int64_t lateness_us) {
    lateness_.fill(static_cast<int32_t>(lateness_us));
    lateness_count_ = LATENESS_SAMPLES;
    target_us_ = lateness_us;
}

ArrivalResult GridClock::arrive(const VoiceFrame& frame, uint16_t number, int64_t now_us) {
    const bool empty = end_k_ == next_k_;
    const bool header = is_header(frame);
    const int64_t near = k_of(number);
    if (header && header_k_ >= 0 && next_k_ == header_k_) return header_for_kept_place(frame, number, now_us);
    // A frame of the call that just ended, behind its terminator or its last
    // stand-in, is late or old, not the start of another call.
    if (!live_ && empty && end_k_ > 0 && !header && near < next_k_ && near >= next_k_ - PLAYOUT_WINDOW)
        return behind(near, frame, now_us);
    int64_t k = 0;
    ArrivalResult r;
    const bool straggler = !live_ && !empty && !header && near >= next_k_ - PLAYOUT_WINDOW && near < end_k_;
    if (straggler) {
        // Overtaken by its call's terminator, which is still held: its place is known.
        k = near;
    } else if (!live_) {
        if (empty) {
            // Between calls the delay comes down to what the path has needed.
            target_us_ = std::min(target_us_, lateness_p95());
            delay_us_ = target_us_;
            anchor(next_k_, now_us);
        }
        k = end_k_;
        call_k_ = k;
        if (!header) {
            // A call's first frame to come is a burst: its header may have
            // been overtaken. The place before the burst's is kept for it, up
            // to a frame time past the burst's own place.
            header_k_ = k++;
            if (empty) base_us_ -= PLAYOUT_FRAME_US;
            r.header_place = true;
        }
        renumber(k, number);
        live_ = true;
    } else {
        k = near;
        if (number > 0xFF) byte_counter_ = false;
        if (k < next_k_ - PLAYOUT_WINDOW || k >= next_k_ + static_cast<int64_t>(PLAYOUT_DEPTH) + PLAYOUT_WINDOW) {
            // Not this call's numbering: it goes on after what is held.
            k = end_k_;
            renumber(k, number);
        }
    }
    if (k < next_k_) return behind(k, frame, now_us);
    if (k >= next_k_ + static_cast<int64_t>(PLAYOUT_DEPTH)) return {Arrival::overflow};
    if (ring_.is_held(k)) return {Arrival::old};
    r.reordered = k < end_k_;
    r.next_call = k >= call_k_ && next_k_ <= call_k_;
    ring_.hold(k, frame, number, now_us);
    end_k_ = std::max(end_k_, k + 1);
    last_real_k_ = std::max(last_real_k_, k);
    if (k > ref_k_) {
        ref_k_ = k;
        ref_number_ = number;
    }
    const int64_t lateness = now_us - place_of(k);
    r.lateness_us = std::max<int64_t>(0, lateness);
    sample(lateness);
    grow(lateness);
    // After the terminator the next frame starts a call of its own.
    if (frame_type(frame) == FRAME_TYPE_END) live_ = false;
    return r;
}

int64_t GridClock::due() const {
    if (ring_.is_held(next_k_)) {
        // A frame a hair before its place leaves as it comes: one wake-up for
        // it, not two; the grid stays where it was.
        const int64_t t = not_too_soon(planned());
        const int64_t arrival = ring_.at(next_k_).arrival_us;
        return t - arrival <= PLAYOUT_EARLY_US ? not_too_soon(arrival) : t;
    }
    return missing_until();
}

PlayStep GridClock::step(int64_t now_us) const {
    PlayStep s;
    const int64_t d = due();
    if (d == PLAYOUT_NOTHING_DUE || now_us < d) return s;
    s.number = number_of(next_k_);
    s.first_of_call = next_k_ == call_k_;
    if (ring_.is_held(next_k_)) {
        const HeldFrame& e = ring_.at(next_k_);
        s.kind = PlayKind::frame;
        s.held = &e;
        s.number = e.number;
        if (next_k_ == hold_k_) {
            s.header_hold = true;
            s.hold_interval_us = hold_interval_us_;
        }
        return s;
    }
    s.kind = PlayKind::missing;
    s.header_place = next_k_ == header_k_;
    for (int64_t k = next_k_ + 1; k < end_k_; ++k)
        if (ring_.is_held(k)) {
            s.next_held = &ring_.at(k);
            break;
        }
    return s;
}

void GridClock::sent(const PlayStep& step, int64_t sent_us) {
    if (step.kind == PlayKind::none) return;
    delay_us_ = applied_delay();
    shrink();
    last_send_us_ = sent_us;
    pass_place(step.kind == PlayKind::frame);
}

void GridClock::skip() { pass_place(true); }

void GridClock::make_room(int64_t sent_us) {
    last_send_us_ = sent_us;
    base_us_ += PLAYOUT_FRAME_US;
}

void GridClock::leave_empty() { pass_place(false); }

void GridClock::end_call() {
    live_ = false;
    header_k_ = -1;
    next_k_ = end_k_;
}

int64_t GridClock::lateness_p95() const {
    if (lateness_count_ == 0) return 0;
    std::array<int32_t, LATENESS_SAMPLES> v{};
    std::copy_n(lateness_.begin(), lateness_count_, v.begin());
    const std::size_t n = lateness_count_;
    const std::size_t i = std::min(n - 1, (n * 95 + 99) / 100 - 1);
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(i), v.begin() + static_cast<std::ptrdiff_t>(n));
    return v[i];
}

int64_t GridClock::recent_need() const {
    const std::size_t n = std::min(lateness_count_, PLAYOUT_RECENT);
    int32_t most = 0;
    for (std::size_t i = 1; i <= n; ++i)
        most = std::max(most, lateness_[(lateness_next_ + LATENESS_SAMPLES - i) % LATENESS_SAMPLES]);
    return most;
}

}  // namespace corvane
