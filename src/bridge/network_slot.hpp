// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One timeslot of calls from the network, on its way to the repeater: the
// call's life (CallState), the playout clock that says when each packet
// leaves, the converter that builds it, and the call's counts. Frames go in
// as they arrive (`arrive`), packets come out as they are due (`take_due`,
// then `sent` once the reader has handed the packet to the socket). What the
// slot tells the status board leaves through one edge (`publish`). Nothing
// here reads a socket or a clock of its own.
#include <array>
#include <cstdint>
#include <ctime>
#include <variant>

#include "bridge/network_call.hpp"
#include "bridge/network_converter.hpp"
#include "bridge/playout_clock.hpp"
#include "core/status_board.hpp"

namespace corvane {

// What the slot works with besides its own state.
struct SlotContext {
    std::array<uint8_t, 4> bridge_id{};  // MyBridgeID
    StatusBoard* board = nullptr;        // nullptr: nothing published
    FrameStamp* stamp = nullptr;         // the reader's log time stamp
    std::time_t (*wall)() = nullptr;     // seeds a call's call-control bytes
};

class NetworkSlot {
public:
    // `jitter_buffer_ms` 0: frames leave in the order they came; above 0 on
    // the grid, the delay at most that.
    explicit NetworkSlot(uint8_t slot = 2, uint32_t jitter_buffer_ms = 0);

    // The slot's last packet counts as sent, and its last voice as heard, at now_us.
    void start(int64_t now_us);

    // A voice or terminator frame of this slot that passed the call lock.
    void arrive(const VoiceFrame& frame, const MasterFrameFields& fields, int64_t now_us, const SlotContext& ctx);

    // When the next packet is due (monotonic µs); PLAYOUT_NOTHING_DUE when none.
    int64_t next_due() const;

    // The packet due by now_us, built and unsigned; nullptr when none is due.
    // The reader signs and sends it, then calls sent().
    OutPacket* take_due(int64_t now_us, const SlotContext& ctx);
    void sent(int64_t sent_us, const SlotContext& ctx);

    // Ends a call whose voice stopped more than 2 s ago; true when it did.
    bool timeout(int64_t now_us, const SlotContext& ctx);

    CallState state() const { return state_; }
    uint8_t slot() const { return conv_.slot; }
    const CallTally& tally() const { return tally_; }
    const NetworkConverter& converter() const { return conv_; }
    NetworkConverter& converter() { return conv_; }
    unsigned overflows() const { return overflows_; }
    const OutPacket& last_out() const { return out_; }
    // The grid's delay now, 0 in arrival order.
    int64_t delay_us() const;
    // The delay earlier calls left, as if their frames had been this late,
    // and how many headers the last call had (tests).
    void assume_history(int64_t lateness_us, uint8_t headers = 0);
    const GridClock* grid() const { return std::get_if<GridClock>(&clock_); }

private:
    // What take_due built into out_, until sent(): the step's packet (the
    // call's own terminator among them), or a terminator of the slot's own
    // in the next place or in the place of the next call's header.
    enum class Built : uint8_t { packet, own_terminator, closing, closing_before_header };
    // What one arrival or one packet changes on the board.
    struct News {
        bool opened = false;         // a call started at the repeater
        CallIds ids{};
        bool counts = false;         // the call's counts changed
        bool delay = false;          // a packet left: the slot's delay
        bool ended = false;
        CallEnd how = CallEnd::terminator;
        bool dropped = false;
        bool empty = false;          // a missing place left empty (no packet)
        FrameDrop why = FrameDrop::old_number;
        bool alias = false;          // the call's talker alias grew
        bool lateness = false;       // a frame's arrival against its place
        int64_t lateness_us = 0;
        bool late = false;
        int64_t now_us = 0;
    };
    void publish(const SlotContext& ctx, const News& news);
    bool open_at_repeater() const;
    bool opens_call(const PlayStep& step) const;
    OutPacket* close_call(uint16_t number, Built how, const SlotContext& ctx);
    int64_t close_due() const;

    std::size_t build(const PlayStep& step, const SlotContext& ctx, News& news);
    std::size_t play_frame(const HeldFrame& held, const PlayStep& step, const SlotContext& ctx, News& news);
    std::size_t stand_in(const PlayStep& step, const SlotContext& ctx, News& news);
    std::size_t open(const VoiceFrame& frame, const MasterFrameFields& f, const PlayStep& step, const SlotContext& ctx,
                     News& news);

    NetworkConverter conv_;
    std::variant<ArrivalClock, GridClock> clock_;
    CallState state_ = CallState::idle;
    bool after_header_ = false;     // the last frame taken was a header: another repeats it
    uint8_t headers_ = 0;           // the call's headers so far (its own and repeats of ours)
    uint8_t headers_before_ = 0;    // the last call's
    CallTally tally_;               // of the call on this slot, for the status board
    // Counted as the next call's frames came, before its first left (frames
    // put back in order while its header waited): its tally starts with them.
    CallTally arriving_;
    int64_t last_voice_us_ = 0;     // monotonic, the last voice frame that came (not left)
    OutPacket out_;
    PlayStep pending_;
    Built built_ = Built::packet;
    unsigned overflows_ = 0;        // frames refused beyond the clock's depth
};

}  // namespace corvane
