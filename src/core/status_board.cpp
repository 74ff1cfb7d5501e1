// SPDX-License-Identifier: GPL-2.0-or-later
#include "core/status_board.hpp"

#include <time.h>

#include <cstring>

#include "core/monotonic.hpp"

namespace corvane {

// Gathers call, frame, link and position facts from several threads and copies them out for
// readers. A call begins in call_start, which zeroes its live tally; call_tally then adds each
// growth to the running totals, and call_end or end_silent_calls moves the call into the
// last-heard ring through end_locked. Counters are read without the mutex, so a snapshot's numbers
// need not all belong to one instant.
StatusBoard status_board;

// Wall time can step, so it serves only to stamp events; durations and silence are measured on the
// monotonic clock.
int64_t board_wall_ms() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

BoardClock default_board_clock() { return {board_wall_ms, monotonic_now_us}; }

StatusBoard::StatusBoard() : clock_(default_board_clock()) {}

namespace {

bool slot_ok(int slot) { return slot == 1 || slot == 2; }

// Call only after slot_ok: slot 0 would wrap to a huge index.
std::size_t slot_index(int slot) { return static_cast<std::size_t>(slot - 1); }

// Grows total by what value has gained over before; a smaller value (a new
// call's first tally) adds nothing.
void add_gain(std::atomic<uint64_t>& total, uint32_t before, uint32_t value) {
    // The comparison also guards the unsigned subtraction. Going from 10 to 13 adds 3, while going
    // from 13 to 2 adds nothing instead of wrapping.
    if (value > before) total.fetch_add(value - before, std::memory_order_relaxed);
}

// Clearing first and copying at most N - 1 characters keeps the text terminated: a char[4] takes
// three characters. A null text leaves the field empty.
template <std::size_t N>
void copy_text(char (&dest)[N], const char* text) {
    std::memset(dest, 0, N);
    if (text != nullptr) std::strncpy(dest, text, N - 1);
}

}  // namespace

// Each field is loaded on its own, so a tally being written meanwhile may come out part old, part
// new.
CallTally StatusBoard::live_tally(std::size_t d, std::size_t s) const {
    const Live& l = live_[d][s];
    CallTally t;
    t.frames = l.frames.load(std::memory_order_relaxed);
    t.lost = l.lost.load(std::memory_order_relaxed);
    t.corrected = l.corrected.load(std::memory_order_relaxed);
    t.replaced = l.replaced.load(std::memory_order_relaxed);
    t.late = l.late.load(std::memory_order_relaxed);
    t.reordered = l.reordered.load(std::memory_order_relaxed);
    t.concealed = l.concealed.load(std::memory_order_relaxed);
    t.playout_delay_ms = l.playout_delay_ms.load(std::memory_order_relaxed);
    return t;
}

// The rank is rounded up. With 8 counts in the first bucket and 2 in the third, p = 50 gives rank
// 5 and returns 1000; p = 95 gives rank 10, reached only in the third bucket, and returns 5000.
int64_t lateness_percentile_us(const uint64_t (&buckets)[LATENESS_BUCKETS], unsigned p) {
    uint64_t total = 0;
    for (uint64_t b : buckets) total += b;
    if (total == 0) return -1;
    const uint64_t rank = (total * p + 99) / 100;
    uint64_t seen = 0;
    for (std::size_t i = 0; i < LATENESS_BOUNDS_US.size(); ++i) {
        seen += buckets[i];
        if (seen >= rank) return LATENESS_BOUNDS_US[i];
    }
    return LATENESS_BOUNDS_US.back() + 1;
}

// Finds the cell for the current minute, reusing the oldest one: with six cells, minute 7 falls on
// cell 1 and replaces minute 1. A stamp that differs means the counts are stale and must be zeroed
// before anything is added. Check and reset are separate steps, so this depends on a single writer
// thread.
StatusBoard::PathMinute& StatusBoard::path_minute(int64_t now_us) {
    const int64_t minute = now_us / 60'000'000;
    PathMinute& m = path_[static_cast<std::size_t>(minute) % path_.size()];
    if (m.minute.load(std::memory_order_relaxed) != minute) {
        for (auto& b : m.buckets) b.store(0, std::memory_order_relaxed);
        m.frames.store(0, std::memory_order_relaxed);
        m.concealed.store(0, std::memory_order_relaxed);
        m.minute.store(minute, std::memory_order_relaxed);
    }
    return m;
}

void StatusBoard::frame_lateness(int slot, int64_t lateness_us, bool late, int64_t now_us) {
    if (!slot_ok(slot)) return;
    const std::size_t s = slot_index(slot);
    const int64_t us = lateness_us < 0 ? 0 : lateness_us;
    std::size_t b = 0;
    while (b < LATENESS_BOUNDS_US.size() && us > LATENESS_BOUNDS_US[b]) ++b;
    SlotTotals& t = network(s);
    bump(t.lateness[b]);
    bump(t.lateness_sum_us, static_cast<uint64_t>(us));
    bump(path_minute(now_us).buckets[b]);
    if (late) bump(t.late);
}

void StatusBoard::playout_delay(int slot, int64_t delay_us) {
    if (slot_ok(slot)) network(slot_index(slot)).playout_delay_us.store(delay_us, std::memory_order_relaxed);
}

void StatusBoard::end_locked(std::size_t d, std::size_t s, CallEnd how, int64_t now_ms, int64_t now_us) {
    Active& a = active_[d][s];
    if (!a.active) return;
    a.active = false;
    HeardCall& h = heard_[heard_next_];
    h.end_ms = now_ms;
    h.duration_ms = (now_us - a.start_us) / 1000;
    h.direction = static_cast<CallDirection>(d);
    h.slot = static_cast<uint8_t>(s + 1);
    h.ids = a.ids;
    h.tally = live_tally(d, s);
    h.end = how;
    h.talker_alias = a.talker_alias;
    heard_next_ = (heard_next_ + 1) % heard_.size();
    if (heard_count_ < heard_.size()) ++heard_count_;
}

void StatusBoard::call_start(CallDirection d, int slot, const CallIds& ids) {
    if (!slot_ok(slot)) return;
    const std::size_t di = idx(d), s = slot_index(slot);
    const int64_t now_ms = clock_.wall_ms(), now_us = clock_.monotonic_us();
    bump(totals_[di][s].calls);
    std::lock_guard<std::mutex> lock(mutex_);
    end_locked(di, s, CallEnd::timeout, now_ms, now_us);
    Live& l = live_[di][s];
    l.frames.store(0, std::memory_order_relaxed);
    l.lost.store(0, std::memory_order_relaxed);
    l.corrected.store(0, std::memory_order_relaxed);
    l.replaced.store(0, std::memory_order_relaxed);
    l.late.store(0, std::memory_order_relaxed);
    l.reordered.store(0, std::memory_order_relaxed);
    l.concealed.store(0, std::memory_order_relaxed);
    l.playout_delay_ms.store(0, std::memory_order_relaxed);
    active_[di][s] = {true, ids, now_ms, now_us, 0, now_us, {}};
}

void StatusBoard::call_tally(CallDirection d, int slot, const CallTally& t) {
    if (!slot_ok(slot)) return;
    const std::size_t di = idx(d), s = slot_index(slot);
    Live& l = live_[di][s];
    SlotTotals& total = totals_[di][s];
    add_gain(total.frames, l.frames.load(std::memory_order_relaxed), t.frames);
    add_gain(total.lost, l.lost.load(std::memory_order_relaxed), t.lost);
    if (d == CallDirection::network_to_repeater) {
        add_gain(total.corrected, l.corrected.load(std::memory_order_relaxed), t.corrected);
        add_gain(total.replaced, l.replaced.load(std::memory_order_relaxed), t.replaced);
        const uint32_t frames_before = l.frames.load(std::memory_order_relaxed);
        const uint32_t concealed_before = l.concealed.load(std::memory_order_relaxed);
        add_gain(total.reordered, l.reordered.load(std::memory_order_relaxed), t.reordered);
        add_gain(total.concealed, concealed_before, t.concealed);
        if (t.frames > frames_before || t.concealed > concealed_before) {
            PathMinute& m = path_minute(clock_.monotonic_us());
            add_gain(m.frames, frames_before, t.frames);
            add_gain(m.concealed, concealed_before, t.concealed);
        }
        l.late.store(t.late, std::memory_order_relaxed);
        l.reordered.store(t.reordered, std::memory_order_relaxed);
        l.concealed.store(t.concealed, std::memory_order_relaxed);
        l.playout_delay_ms.store(t.playout_delay_ms, std::memory_order_relaxed);
    }
    l.frames.store(t.frames, std::memory_order_relaxed);
    l.lost.store(t.lost, std::memory_order_relaxed);
    l.corrected.store(t.corrected, std::memory_order_relaxed);
    l.replaced.store(t.replaced, std::memory_order_relaxed);
}

void StatusBoard::call_alias(CallDirection d, int slot, const char* utf8) {
    if (!slot_ok(slot) || utf8 == nullptr) return;
    std::size_t n = strnlen(utf8, CALL_ALIAS_SIZE - 1);
    // A cut never splits a character.
    if (utf8[n] != '\0')
        while (n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
    std::lock_guard<std::mutex> lock(mutex_);
    Active& a = active_[idx(d)][slot_index(slot)];
    if (!a.active) return;
    std::memcpy(a.talker_alias.data(), utf8, n);
    a.talker_alias[n] = '\0';
}

void StatusBoard::call_end(CallDirection d, int slot, CallEnd how) {
    if (!slot_ok(slot)) return;
    const int64_t now_ms = clock_.wall_ms(), now_us = clock_.monotonic_us();
    std::lock_guard<std::mutex> lock(mutex_);
    end_locked(idx(d), slot_index(slot), how, now_ms, now_us);
}

// Silence is counted from the check that last saw the frame count change, not from the last frame.
// If a check at 10 s sees 120 frames and the count stays there, the check at 11 s does nothing and
// the one at 12 s ends the call. The recorded duration includes that silence.
void StatusBoard::end_silent_calls(CallDirection d, int64_t now_us) {
    const std::size_t di = idx(d);
    const int64_t now_ms = clock_.wall_ms();
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t s = 0; s < BOARD_SLOTS; ++s) {
        Active& a = active_[di][s];
        if (!a.active) continue;
        const uint32_t frames = live_[di][s].frames.load(std::memory_order_relaxed);
        if (frames != a.watched_frames) {
            a.watched_frames = frames;
            a.watched_since_us = now_us;
        } else if (now_us - a.watched_since_us >= BOARD_CALL_SILENCE_US) {
            end_locked(di, s, CallEnd::timeout, now_ms, now_us);
        }
    }
}

void StatusBoard::position(int slot, uint32_t source, uint32_t destination, const char* latitude,
                           const char* longitude, const char* speed) {
    if (!slot_ok(slot)) return;
    bump(totals_[idx(CallDirection::repeater_to_network)][slot_index(slot)].positions);
    const int64_t now_ms = clock_.wall_ms();
    std::lock_guard<std::mutex> lock(mutex_);
    PositionEntry& p = positions_ring_[positions_next_];
    p.time_ms = now_ms;
    p.slot = static_cast<uint8_t>(slot);
    p.source = source;
    p.destination = destination;
    copy_text(p.latitude, latitude);
    copy_text(p.longitude, longitude);
    copy_text(p.speed, speed);
    positions_next_ = (positions_next_ + 1) % positions_ring_.size();
    if (positions_count_ < positions_ring_.size()) ++positions_count_;
}

// A new login withdraws the earlier acknowledgement, so rdac_acknowledgement must follow it for
// the link to show as identified.
void StatusBoard::login() {
    bump(logins_);
    acknowledged_.store(false, std::memory_order_relaxed);
    last_login_ms_.store(clock_.wall_ms(), std::memory_order_relaxed);
}

void StatusBoard::rdac_acknowledgement() {
    bump(rdac_acks_);
    acknowledged_.store(true, std::memory_order_relaxed);
}

void StatusBoard::calls_in_progress(CallsNow& out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t d = 0; d < CALL_DIRECTIONS; ++d)
        for (std::size_t s = 0; s < BOARD_SLOTS; ++s) {
            const Active& a = active_[d][s];
            out[d][s] = a.active ? CallNow{true, a.ids, a.start_ms, live_tally(d, s), a.talker_alias} : CallNow{};
        }
}

void StatusBoard::snapshot(BoardSnapshot& out) const {
    BoardCounters& c = out.counters;
    for (std::size_t d = 0; d < CALL_DIRECTIONS; ++d) {
        for (std::size_t s = 0; s < BOARD_SLOTS; ++s) {
            c.calls[d][s] = totals_[d][s].calls.load(std::memory_order_relaxed);
            c.frames[d][s] = totals_[d][s].frames.load(std::memory_order_relaxed);
            c.lost[d][s] = totals_[d][s].lost.load(std::memory_order_relaxed);
        }
        for (std::size_t r = 0; r < FRAME_DROP_REASONS; ++r) c.drops[d][r] = drops_[d][r].load(std::memory_order_relaxed);
    }
    for (std::size_t s = 0; s < BOARD_SLOTS; ++s) {
        const SlotTotals& n = network(s);
        c.vocoder_corrected[s] = n.corrected.load(std::memory_order_relaxed);
        c.vocoder_replaced[s] = n.replaced.load(std::memory_order_relaxed);
        c.positions[s] = repeater(s).positions.load(std::memory_order_relaxed);
        c.late[s] = n.late.load(std::memory_order_relaxed);
        c.reordered[s] = n.reordered.load(std::memory_order_relaxed);
        c.concealed[s] = n.concealed.load(std::memory_order_relaxed);
        c.playout_delay_us[s] = n.playout_delay_us.load(std::memory_order_relaxed);
        for (std::size_t b = 0; b < LATENESS_BUCKETS; ++b) c.lateness_buckets[s][b] = n.lateness[b].load(std::memory_order_relaxed);
        c.lateness_sum_us[s] = n.lateness_sum_us.load(std::memory_order_relaxed);
    }
    out.path = {};
    const int64_t minute = clock_.monotonic_us() / 60'000'000;
    for (const PathMinute& m : path_) {
        const int64_t at = m.minute.load(std::memory_order_relaxed);
        if (at < 0 || at > minute || minute - at >= static_cast<int64_t>(PATH_WINDOW_MINUTES)) continue;
        for (std::size_t b = 0; b < LATENESS_BUCKETS; ++b) out.path.lateness_buckets[b] += m.buckets[b].load(std::memory_order_relaxed);
        out.path.frames += m.frames.load(std::memory_order_relaxed);
        out.path.concealed += m.concealed.load(std::memory_order_relaxed);
    }
    c.trailer_failures = trailer_failures_.load(std::memory_order_relaxed);
    c.registrations = registrations_.load(std::memory_order_relaxed);
    c.logins = logins_.load(std::memory_order_relaxed);
    c.rdac_acknowledgements = rdac_acks_.load(std::memory_order_relaxed);
    out.links.repeater_ever_alive = repeater_ever_alive_.load(std::memory_order_relaxed);
    out.links.last_accepted_us = last_accepted_us_.load(std::memory_order_relaxed);
    out.links.last_login_ms = last_login_ms_.load(std::memory_order_relaxed);
    out.links.identification_acknowledged = acknowledged_.load(std::memory_order_relaxed);

    calls_in_progress(out.calls);
    std::lock_guard<std::mutex> lock(mutex_);
    out.heard_count = heard_count_;
    for (std::size_t i = 0; i < heard_count_; ++i)
        out.heard[i] = heard_[(heard_next_ + heard_.size() - 1 - i) % heard_.size()];
    out.position_count = positions_count_;
    for (std::size_t i = 0; i < positions_count_; ++i)
        out.positions[i] = positions_ring_[(positions_next_ + positions_ring_.size() - 1 - i) % positions_ring_.size()];
}

}  // namespace corvane
