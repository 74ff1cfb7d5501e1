// SPDX-License-Identifier: GPL-2.0-or-later
#include "bridge/network_slot.hpp"

#include <cstdio>

#include "bridge/master_pacing.hpp"
#include "bridge/slot_tag.hpp"
#include "motorola/opcodes.hpp"

namespace corvane {

namespace {

std::variant<ArrivalClock, GridClock> clock_for(uint32_t jitter_buffer_ms) {
    if (jitter_buffer_ms == 0) return ArrivalClock{};
    return GridClock{static_cast<int64_t>(jitter_buffer_ms) * 1000};
}

// A call's header held by the 58 ms rule says how long it had to wait.
void log_header_hold(const PlayStep& step, const MasterFrameFields& f, FrameStamp& stamp, uint8_t slot) {
    if (!step.header_hold) return;
    std::printf("%s add delay: %ldus to pacnum: %d%s\n", stamp.get(), static_cast<long>(step.hold_interval_us),
                static_cast<int>(f.packet_number), slot_tag(slot));
}

}  // namespace

NetworkSlot::NetworkSlot(uint8_t slot, uint32_t jitter_buffer_ms) : clock_(clock_for(jitter_buffer_ms)) {
    conv_.slot = slot;
}

void NetworkSlot::start(int64_t now_us) {
    std::visit([now_us](auto& c) { c.start(now_us); }, clock_);
    last_voice_us_ = now_us;
}

int64_t NetworkSlot::delay_us() const {
    const GridClock* g = grid();
    return g != nullptr ? g->delay_us() : 0;
}

void NetworkSlot::assume_history(int64_t lateness_us, uint8_t headers) {
    if (GridClock* g = std::get_if<GridClock>(&clock_); g != nullptr && lateness_us > 0) g->assume_history(lateness_us);
    headers_before_ = headers;
}

void NetworkSlot::arrive(const VoiceFrame& frame, const MasterFrameFields& fields, int64_t now_us,
                         const SlotContext& ctx) {
    if (frame_type(frame) == FRAME_TYPE_VOICE) last_voice_us_ = now_us;
    const ArrivalResult r =
        std::visit([&](auto& c) { return c.arrive(frame, fields.packet_number, now_us); }, clock_);
    // A frame of a call that has not started to leave counts for that call.
    CallTally& tally = r.next_call ? arriving_ : tally_;
    News news;
    if (r.header_place && state_ != CallState::playing) state_ = CallState::awaiting_header;
    if (r.what == Arrival::held && frame_type(frame) == FRAME_TYPE_END && state_ == CallState::playing)
        state_ = CallState::draining;
    switch (r.what) {
    case Arrival::held:
        if (r.reordered) ++tally.reordered;
        break;
    case Arrival::late:
        ++tally.late;
        if (r.plays) state_ = CallState::draining;
        break;
    case Arrival::old:
        news.dropped = true;
        news.why = FrameDrop::old_number;
        publish(ctx, news);
        return;
    case Arrival::overflow:
        // The master sending far faster than a frame each 60 ms: the frame is
        // lost before it changes the call.
        ++overflows_;
        news.dropped = true;
        news.why = FrameDrop::full_queue;
        publish(ctx, news);
        return;
    }
    news.lateness = grid() != nullptr;
    news.lateness_us = r.lateness_us;
    news.late = r.what == Arrival::late;
    news.now_us = now_us;
    news.counts = !r.next_call && (r.reordered || r.what == Arrival::late);
    publish(ctx, news);
}

// A header that would start a new call (the last frame taken was no header).
bool NetworkSlot::opens_call(const PlayStep& step) const {
    if (after_header_ || step.kind != PlayKind::frame) return false;
    const VoiceFrame& f = step.held->frame;
    return frame_type(f) == FRAME_TYPE_VOICE && frame_burst_type(f) == BURST_TYPE_HEADER;
}

bool NetworkSlot::open_at_repeater() const { return state_ == CallState::playing || state_ == CallState::draining; }

// On the grid a call whose frames stop is closed: with a terminator of the
// slot's own when it is open at the repeater, else it just ends. In arrival
// order nothing is waited for or made up: the 2 s timeout ends a call.
int64_t NetworkSlot::close_due() const {
    const GridClock* g = grid();
    return g != nullptr ? g->close_due() : PLAYOUT_NOTHING_DUE;
}

int64_t NetworkSlot::next_due() const {
    return std::min(close_due(), std::visit([](const auto& c) { return c.due(); }, clock_));
}

std::size_t NetworkSlot::play_frame(const HeldFrame& held, const PlayStep& step, const SlotContext& ctx, News& news) {
    const VoiceFrame& frame = held.frame;
    const MasterFrameFields f = frame_fields(frame);
    FrameStamp& stamp = *ctx.stamp;
    const ConvertInput in{frame, f, ctx.bridge_id, stamp, tally_};
    if (frame_type(frame) == FRAME_TYPE_END) {
        std::printf("%s SENDE AUS %d%s\n", stamp.get(), conv_.seq_num, slot_tag(conv_.slot));
        state_ = CallState::idle;
        after_header_ = false;
        const std::size_t body = convert_terminator(conv_, in, out_);
        built_ = Built::own_terminator;
        news.dropped = body == 0;
        return body;
    }
    if (frame_burst_type(frame) == BURST_TYPE_HEADER) {
        if (!after_header_) return open(frame, f, step, ctx, news);
        ++headers_;
        log_header_hold(step, f, stamp, conv_.slot);
        return convert_header(conv_, in, false, out_);
    }
    after_header_ = false;
    const int k = burst_index_of(frame_burst_type(frame));
    if (k == 0) return 0;  // not a burst the repeater knows: its place goes silently
    const std::size_t body = convert_burst(conv_, in, k, out_);
    news.dropped = body == 0;
    news.alias = conv_.alias_changed;
    conv_.alias_changed = false;
    return body;
}

// What a missing place gets: the call's opening header where its own did not
// come; after a header, nothing where a header or burst A follows (a lost
// repeated header: bursts stand in only for bursts); where nothing has come
// yet to tell, a repeat of the header while the call has had fewer headers
// than the last call on the slot (a master sends its calls alike); else a
// stand-in for the burst after the last.
std::size_t NetworkSlot::stand_in(const PlayStep& step, const SlotContext& ctx, News& news) {
    if (step.header_place) {
        if (step.next_held == nullptr) return 0;
        MasterFrameFields f = frame_fields(step.next_held->frame);
        f.packet_number = step.number;
        return open(step.next_held->frame, f, step, ctx, news);
    }
    if (after_header_) {
        const HeldFrame* next = step.next_held;
        if (next == nullptr) {
            if (headers_ < headers_before_) {
                ++headers_;
                return stand_in_header(conv_, ctx.bridge_id, step.number, tally_, out_);
            }
        } else if (frame_type(next->frame) != FRAME_TYPE_VOICE || frame_burst_type(next->frame) == BURST_TYPE_HEADER ||
                   frame_burst_type(next->frame) == BURST_TYPE_A) {
            news.empty = true;
            return 0;
        }
    }
    after_header_ = false;
    return stand_in_burst(conv_, ctx.bridge_id, step.number, tally_, out_);
}

// A call's first header: a new call sequence number, its call-control bytes,
// "SENDE EIN", and the call on the board.
std::size_t NetworkSlot::open(const VoiceFrame& frame, const MasterFrameFields& f, const PlayStep& step,
                              const SlotContext& ctx, News& news) {
    FrameStamp& stamp = *ctx.stamp;
    open_call(conv_, ctx.wall());
    if (headers_ > 0) headers_before_ = headers_;
    headers_ = 1;
    std::printf("%s SENDE EIN %d%s\n", stamp.get(), conv_.seq_num, slot_tag(conv_.slot));
    tally_ = {};
    state_ = CallState::playing;
    news.opened = true;
    news.ids = {f.source_id, f.destination_id, f.opcode == OP_PRIVATE_VOICE};
    after_header_ = true;
    log_header_hold(step, f, stamp, conv_.slot);
    const ConvertInput in{frame, f, ctx.bridge_id, stamp, tally_};
    return convert_header(conv_, in, true, out_);
}

std::size_t NetworkSlot::build(const PlayStep& step, const SlotContext& ctx, News& news) {
    built_ = Built::packet;
    std::size_t body = 0;
    if (step.kind == PlayKind::frame) {
        body = play_frame(*step.held, step, ctx, news);
    } else {
        body = stand_in(step, ctx, news);
    }
    if (step.first_of_call) {
        // The counts of its frames that came before it (a header starts the tally afresh).
        tally_.reordered += arriving_.reordered;
        tally_.late += arriving_.late;
        arriving_ = {};
    }
    return body;
}

OutPacket* NetworkSlot::close_call(uint16_t number, Built how, const SlotContext& ctx) {
    closing_terminator(conv_, ctx.bridge_id, number, out_);
    built_ = how;
    return &out_;
}

OutPacket* NetworkSlot::take_due(int64_t now_us, const SlotContext& ctx) {
    if (close_due() <= now_us) {
        // The frames stopped without a terminator: one of our own closes the call.
        if (open_at_repeater()) return close_call(grid()->close_number(), Built::closing, ctx);
        // Nothing of it reached the repeater as a call: it just ends.
        std::visit([](auto& c) { c.end_call(); }, clock_);
    }
    for (;;) {
        const PlayStep step = std::visit([now_us](const auto& c) { return c.step(now_us); }, clock_);
        if (step.kind == PlayKind::none) return nullptr;
        // The next call's header, the last one's terminator never came: one
        // of our own closes that call first, and the header takes the next place.
        if (state_ == CallState::playing && grid() != nullptr && opens_call(step))
            return close_call(step.number, Built::closing_before_header, ctx);
        News news;
        const std::size_t body = build(step, ctx, news);
        if (news.opened || news.dropped || news.alias) publish(ctx, news);
        if (body > 0) {
            pending_ = step;
            return &out_;
        }
        if (news.empty)
            std::get<GridClock>(clock_).leave_empty();  // only the grid has missing places
        else
            std::visit([](auto& c) { c.skip(); }, clock_);
    }
}

void NetworkSlot::sent(int64_t sent_us, const SlotContext& ctx) {
    if (built_ == Built::closing || built_ == Built::closing_before_header) {
        if (built_ == Built::closing_before_header)
            std::get<GridClock>(clock_).make_room(sent_us);
        else
            std::get<GridClock>(clock_).closed(sent_us);
        built_ = Built::packet;
        state_ = CallState::ended;
        after_header_ = false;
        News news;
        news.delay = true;
        news.ended = true;
        news.how = CallEnd::timeout;
        publish(ctx, news);
        return;
    }
    std::visit([&](auto& c) { c.sent(pending_, sent_us); }, clock_);
    tally_.playout_delay_ms = static_cast<uint32_t>(delay_us() / 1000);
    News news;
    news.counts = true;
    news.delay = true;
    news.ended = built_ == Built::own_terminator;
    news.how = CallEnd::terminator;
    publish(ctx, news);
    pending_ = {};
    built_ = Built::packet;
}

bool NetworkSlot::timeout(int64_t now_us, const SlotContext& ctx) {
    const bool open = open_at_repeater();
    if ((!open && state_ != CallState::ended) || !voice_timed_out(now_us, last_voice_us_)) return false;
    std::printf("%s SENDE TIMEOUT %d%s\n", ctx.stamp->get(), conv_.seq_num, slot_tag(conv_.slot));
    state_ = CallState::idle;
    after_header_ = false;
    std::visit([](auto& c) { c.end_call(); }, clock_);
    // A call closed by a terminator of our own is already off the board.
    News news;
    news.ended = open;
    news.how = CallEnd::timeout;
    publish(ctx, news);
    return true;
}

// The one place the slot speaks to the board: a few relaxed stores per packet.
void NetworkSlot::publish(const SlotContext& ctx, const News& n) {
    StatusBoard* board = ctx.board;
    if (board == nullptr) return;
    constexpr CallDirection d = CallDirection::network_to_repeater;
    const uint8_t slot = conv_.slot;
    if (n.dropped) board->drop(d, n.why);
    if (n.opened) board->call_start(d, slot, n.ids);
    if (n.alias) {
        std::array<char, TALKER_ALIAS_TEXT_SIZE> text{};
        conv_.alias.text(text);
        board->call_alias(d, slot, text.data());
    }
    if (n.lateness) board->frame_lateness(slot, n.lateness_us, n.late, n.now_us);
    if (n.counts) board->call_tally(d, slot, tally_);
    if (n.delay) board->playout_delay(slot, delay_us());
    if (n.ended) board->call_end(d, slot, n.how);
}

}  // namespace corvane
