// SPDX-License-Identifier: GPL-2.0-or-later
// The status board: call events into last heard, totals by gain, the rings'
// order and size, silent calls, and publishing from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "core/status_board.hpp"

namespace corvane::test {
namespace {

// Drives a StatusBoard through its publishing calls and checks the snapshots it gives back. The
// fixture tests run on a hand-moved clock, so durations and timeouts are exact and no test sleeps.
// That clock is static and is not reset between tests, while each test gets a new board, so
// expectations are taken relative to the current time. The last test uses a board of its own and
// lets two publishing threads run against one reading thread.
struct BoardTime {
    static inline int64_t wall = 1'800'000'000'000;
    static inline int64_t mono = 5'000'000;
    static int64_t wall_ms() { return wall; }
    static int64_t mono_us() { return mono; }
    // Both clocks move together, wall in milliseconds and mono in microseconds: 1260 ms adds 1260
    // to wall and 1,260,000 to mono.
    static void advance_ms(int64_t ms) {
        wall += ms;
        mono += ms * 1000;
    }
};

// In the snapshot's arrays this direction is index 0 and the other is index 1, and a slot is
// stored at its number minus one. So calls[1][0] is kNet on slot 1.
constexpr auto kRep = CallDirection::repeater_to_network;
constexpr auto kNet = CallDirection::network_to_repeater;

class Board : public testing::Test {
protected:
    StatusBoard board{BoardClock{BoardTime::wall_ms, BoardTime::mono_us}};
    BoardSnapshot snap;
    // Refills the one snap member and returns a reference to it. A reference kept from an earlier
    // take() therefore shows the new state after the next one, and snap can be read directly once
    // take() has run.
    const BoardSnapshot& take() {
        board.snapshot(snap);
        return snap;
    }
};

TEST_F(Board, ACallGoesFromInProgressToLastHeard) {
    const int64_t start = BoardTime::wall;
    board.call_start(kNet, 1, {2620456, 9, false});
    // The tally's values are frames, lost, corrected and replaced, in that order.
    board.call_tally(kNet, 1, {10, 1, 2, 0});
    const CallNow& now = take().calls[1][0];
    ASSERT_TRUE(now.active);
    EXPECT_EQ(now.ids.source, 2620456u);
    EXPECT_EQ(now.start_ms, start);
    EXPECT_EQ(now.tally.frames, 10u);
    EXPECT_EQ(snap.heard_count, 0u);

    BoardTime::advance_ms(1260);
    // A tally is the call's running total, not an increment. After 10 and then 21 frames the call
    // and the counters both hold 21, not 31.
    board.call_tally(kNet, 1, {21, 2, 3, 1});
    board.call_end(kNet, 1, CallEnd::terminator);
    take();
    EXPECT_FALSE(snap.calls[1][0].active);
    ASSERT_EQ(snap.heard_count, 1u);
    const HeardCall& h = snap.heard[0];
    EXPECT_EQ(h.direction, kNet);
    EXPECT_EQ(h.slot, 1);
    EXPECT_EQ(h.ids.destination, 9u);
    EXPECT_EQ(h.end_ms, start + 1260);
    EXPECT_EQ(h.duration_ms, 1260);
    EXPECT_EQ(h.tally.frames, 21u);
    EXPECT_EQ(h.tally.lost, 2u);
    EXPECT_EQ(h.tally.corrected, 3u);
    EXPECT_EQ(h.tally.replaced, 1u);
    EXPECT_EQ(h.end, CallEnd::terminator);
    EXPECT_EQ(snap.counters.calls[1][0], 1u);
    EXPECT_EQ(snap.counters.frames[1][0], 21u);
    EXPECT_EQ(snap.counters.lost[1][0], 2u);
    EXPECT_EQ(snap.counters.vocoder_corrected[0], 3u);
    EXPECT_EQ(snap.counters.vocoder_replaced[0], 1u);
    // A second end changes nothing.
    board.call_end(kNet, 1, CallEnd::timeout);
    EXPECT_EQ(take().heard_count, 1u);
}

TEST_F(Board, TotalsGrowAcrossCallsAndTheSlotsAndDirectionsStayApart) {
    // Each call's tally starts again at zero while the counters go on: the two tallies add 5 and
    // then 15, so three calls give 3 x 20 = 60 frames and 3 lost.
    for (int call = 0; call < 3; ++call) {
        // Sources are 100, 101 and 102, and just the middle call is private, so the order in last
        // heard can be told from either field.
        board.call_start(kRep, 2, {100u + call, 9, call == 1});
        board.call_tally(kRep, 2, {5, 0, 0, 0});
        board.call_tally(kRep, 2, {20, 1, 0, 0});
        board.call_end(kRep, 2, CallEnd::terminator);
    }
    // Frames outside a call still count in the totals.
    board.call_tally(kNet, 2, {4, 0, 0, 0});
    take();
    EXPECT_EQ(snap.counters.calls[0][1], 3u);
    EXPECT_EQ(snap.counters.frames[0][1], 60u);
    EXPECT_EQ(snap.counters.lost[0][1], 3u);
    EXPECT_EQ(snap.counters.frames[1][1], 4u);
    EXPECT_EQ(snap.counters.frames[0][0], 0u);
    EXPECT_EQ(snap.counters.calls[1][1], 0u);
    // The vocoder counts are the network direction's only.
    board.call_start(kRep, 2, {1, 2, false});
    // This call is left running, which is why last heard still has three entries below. The
    // vocoder counters have no direction index, so 7 counted here would show up in slot 2's entry.
    board.call_tally(kRep, 2, {1, 0, 7, 7});
    EXPECT_EQ(take().counters.vocoder_corrected[1], 0u);
    ASSERT_EQ(snap.heard_count, 3u);
    EXPECT_EQ(snap.heard[0].ids.source, 102u);  // newest first
    EXPECT_TRUE(snap.heard[1].ids.is_private);
    EXPECT_EQ(snap.heard[2].ids.source, 100u);
}

TEST_F(Board, ANewStartEndsTheCallStillShownAsATimeout) {
    board.call_start(kRep, 1, {111, 1, false});
    board.call_tally(kRep, 1, {7, 0, 0, 0});
    BoardTime::advance_ms(500);
    // No call_end came for source 111. The start itself must file that call with its 7 frames
    // before the slot is reused, and the new call must begin with an empty tally.
    board.call_start(kRep, 1, {222, 1, false});
    take();
    ASSERT_EQ(snap.heard_count, 1u);
    EXPECT_EQ(snap.heard[0].ids.source, 111u);
    EXPECT_EQ(snap.heard[0].end, CallEnd::timeout);
    EXPECT_EQ(snap.heard[0].tally.frames, 7u);
    EXPECT_TRUE(snap.calls[0][0].active);
    EXPECT_EQ(snap.calls[0][0].ids.source, 222u);
    EXPECT_EQ(snap.calls[0][0].tally.frames, 0u);
}

TEST_F(Board, SilentCallsEndAfterTwoSecondsWithoutAFrame) {
    board.call_start(kRep, 1, {1, 1, false});
    board.call_start(kRep, 2, {2, 2, false});
    board.call_start(kNet, 2, {3, 3, false});
    board.call_tally(kRep, 1, {1, 0, 0, 0});
    board.call_tally(kRep, 2, {1, 0, 0, 0});
    // No time has passed since the tallies, so this sweep ends nothing. The time is passed in by
    // the caller, in microseconds.
    board.end_silent_calls(kRep, BoardTime::mono);  // as the supervisor, each second
    BoardTime::advance_ms(1500);
    // The frame count rises from 1 to 3, which restarts the silence for slot 2 at 1.5 s. Slot 1
    // gets nothing more.
    board.call_tally(kRep, 2, {3, 0, 0, 0});
    board.end_silent_calls(kRep, BoardTime::mono);
    EXPECT_EQ(take().heard_count, 0u);
    BoardTime::advance_ms(600);  // slot 1 has stood 2.1 s, slot 2 0.6 s
    // Sweeps one direction. The kNet call has also stood for 2.1 s without a frame, but it stays
    // active because no sweep names its direction.
    board.end_silent_calls(kRep, BoardTime::mono);
    take();
    EXPECT_FALSE(snap.calls[0][0].active);
    EXPECT_TRUE(snap.calls[0][1].active);
    EXPECT_TRUE(snap.calls[1][1].active);  // the other direction has its own timer
    ASSERT_EQ(snap.heard_count, 1u);
    EXPECT_EQ(snap.heard[0].end, CallEnd::timeout);
    // The duration runs from the start to the sweep that ended the call, 1500 + 600 ms, not to its
    // last frame, which came at 0 ms.
    EXPECT_EQ(snap.heard[0].duration_ms, 2100);
}

TEST_F(Board, TheRingsKeepTheNewestFiftyCallsAndTwentyPositions) {
    // Even numbers go to kNet slot 1 and odd ones to kRep slot 2, so both directions share one
    // last heard ring. The source is the running number: the newest is 122, and entry k must be
    // 122 - k, for example 112 at k = 10.
    for (uint32_t i = 0; i < 123; ++i) {
        board.call_start(i % 2 ? kRep : kNet, 1 + static_cast<int>(i % 2), {i, 9, false});
        board.call_end(i % 2 ? kRep : kNet, 1 + static_cast<int>(i % 2), CallEnd::terminator);
        board.position(2, i, 5057, "N4807.123", "E01131.23", "42");
    }
    take();
    ASSERT_EQ(snap.heard_count, LAST_HEARD_CALLS);
    for (std::size_t k = 0; k < LAST_HEARD_CALLS; ++k) EXPECT_EQ(snap.heard[k].ids.source, 122u - k) << k;
    ASSERT_EQ(snap.position_count, LAST_POSITIONS);
    for (std::size_t k = 0; k < LAST_POSITIONS; ++k) EXPECT_EQ(snap.positions[k].source, 122u - k) << k;
    EXPECT_STREQ(snap.positions[0].latitude, "N4807.123");
    EXPECT_STREQ(snap.positions[0].longitude, "E01131.23");
    EXPECT_STREQ(snap.positions[0].speed, "42");
    EXPECT_EQ(snap.counters.positions[1], 123u);
    // 62 even and 61 odd calls: the counters keep counting after the ring has begun to drop old
    // entries.
    EXPECT_EQ(snap.counters.calls[0][1] + snap.counters.calls[1][0], 123u);
}

TEST_F(Board, PositionTextsAreCutToTheirFields) {
    // The coordinates are cut to nine characters and the speed to three, each still ending in a
    // null, as the string comparisons need.
    board.position(1, 1, 2, "N4807.1234567", "E01131.2345678", "12345");
    take();
    EXPECT_STREQ(snap.positions[0].latitude, "N4807.123");
    EXPECT_STREQ(snap.positions[0].longitude, "E01131.23");
    EXPECT_STREQ(snap.positions[0].speed, "123");
    // No slot but 1 and 2.
    board.position(3, 1, 2, "x", "y", "z");
    // A slot outside the range is ignored as a whole: it adds no entry and no count.
    board.call_start(kRep, 0, {1, 1, false});
    EXPECT_EQ(take().position_count, 1u);
    EXPECT_EQ(snap.counters.calls[0][0] + snap.counters.calls[0][1], 0u);
}

// The alias belongs to its call: shown while it runs, kept in last heard,
// never carried into the next call; a text too long is cut between characters.
TEST_F(Board, TheTalkerAliasStaysWithItsCall) {
    // With no call running the text is dropped, not held for the start that follows.
    board.call_alias(kRep, 2, "no call yet");
    board.call_start(kRep, 2, {3100001, 91, false});
    EXPECT_STREQ(take().calls[0][1].talker_alias.data(), "");
    board.call_alias(kRep, 2, "N0MJS Jo");
    // A later text replaces the earlier one, so an alias that arrives piece by piece can be
    // published as it grows.
    board.call_alias(kRep, 2, "N0MJS Jon");
    board.call_alias(kRep, 1, "other slot");
    EXPECT_STREQ(take().calls[0][1].talker_alias.data(), "N0MJS Jon");
    EXPECT_STREQ(snap.calls[0][0].talker_alias.data(), "");
    board.call_end(kRep, 2, CallEnd::terminator);
    board.call_start(kRep, 2, {3100002, 91, false});
    board.call_end(kRep, 2, CallEnd::terminator);
    ASSERT_EQ(take().heard_count, 2u);
    EXPECT_STREQ(snap.heard[1].talker_alias.data(), "N0MJS Jon");
    EXPECT_STREQ(snap.heard[0].talker_alias.data(), "");

    // The text fills all but two bytes of the field, and one of those is needed for the final
    // null. A two-byte UTF-8 character does not fit in the single byte left, so it must be dropped
    // whole, not cut in half.
    std::string long_text(CALL_ALIAS_SIZE - 2, 'a');
    long_text += "\u00e9\u00e9";  // the last character would straddle the end
    board.call_start(kNet, 1, {1, 2, false});
    board.call_alias(kNet, 1, long_text.c_str());
    EXPECT_EQ(std::string(take().calls[1][0].talker_alias.data()), std::string(CALL_ALIAS_SIZE - 2, 'a'));
}

TEST_F(Board, LinkFactsAndCounters) {
    take();
    EXPECT_FALSE(snap.links.repeater_ever_alive);
    EXPECT_EQ(snap.links.last_accepted_us, -1);
    EXPECT_EQ(snap.links.last_login_ms, -1);
    board.registration();
    board.registration();
    board.trailer_failure();
    // The time is the caller's and is stored as given; the board's own clock stands far from 777.
    // The login below is stamped from the wall clock instead.
    board.accepted(777);
    board.repeater_alive();
    board.login();
    board.rdac_acknowledgement();
    board.drop(kNet, FrameDrop::other_source);
    board.drop(kNet, FrameDrop::other_source);
    board.drop(kRep, FrameDrop::bad_length);
    take();
    EXPECT_EQ(snap.counters.registrations, 2u);
    EXPECT_EQ(snap.counters.trailer_failures, 1u);
    EXPECT_EQ(snap.links.last_accepted_us, 777);
    EXPECT_TRUE(snap.links.repeater_ever_alive);
    EXPECT_EQ(snap.links.last_login_ms, BoardTime::wall);
    EXPECT_TRUE(snap.links.identification_acknowledged);
    EXPECT_EQ(snap.counters.logins, 1u);
    EXPECT_EQ(snap.counters.rdac_acknowledgements, 1u);
    EXPECT_EQ(snap.counters.drops[1][static_cast<int>(FrameDrop::other_source)], 2u);
    EXPECT_EQ(snap.counters.drops[0][static_cast<int>(FrameDrop::bad_length)], 1u);
    // A new login waits for its own acknowledgement.
    board.login();
    EXPECT_FALSE(take().links.identification_acknowledged);
}

// The two reader threads publish calls on both slots while a third reads
// snapshots and the calls in progress, as the server and the supervisor do.
TEST(StatusBoardThreads, PublishersAndReadersAtOnce) {
    StatusBoard board;
    constexpr int kCalls = 400;
    std::atomic<bool> done{false};
    // One publisher per direction, so the two threads never write the same call, but they do share
    // the last heard ring.
    auto publisher = [&](CallDirection d) {
        for (int c = 0; c < kCalls; ++c)
            for (int slot : {1, 2}) {
                board.call_start(d, slot, {static_cast<uint32_t>(c), 9, false});
                // The running total climbs from 1 to 5, so each call adds 5 to the frame counter:
                // 400 calls make 2000 per slot and direction.
                for (uint32_t f = 1; f <= 5; ++f) board.call_tally(d, slot, {f, 0, 0, 0});
                // The text follows from the call number, and the two differ in length, so a mix of
                // two calls can be recognised.
                board.call_alias(d, slot, c % 2 == 0 ? "DL1ABC" : "N0MJS Jonathan");
                board.drop(d, FrameDrop::old_number);
                board.call_end(d, slot, CallEnd::terminator);
            }
    };
    std::thread reader([&] {
        BoardSnapshot snap;
        CallsNow calls;
        while (!done.load()) {
            board.snapshot(snap);
            board.calls_in_progress(calls);
            for (const auto& per_dir : calls)
                for (const CallNow& c : per_dir)
                    if (c.active) {
                        EXPECT_LE(c.tally.frames, 5u);
                        const std::string alias = c.talker_alias.data();
                        // Empty is allowed because the alias is published after the start and the
                        // tallies, so a reader can catch the call before it has one.
                        EXPECT_TRUE(alias.empty() || alias == "DL1ABC" || alias == "N0MJS Jonathan") << alias;
                    }
        }
    });
    std::thread a(publisher, kRep), b(publisher, kNet);
    a.join();
    b.join();
    // Set after both publishers are joined, so the reader runs against them to the end, and before
    // the reader is joined, since its loop would otherwise not finish.
    done = true;
    reader.join();
    BoardSnapshot snap;
    board.snapshot(snap);
    for (std::size_t d = 0; d < CALL_DIRECTIONS; ++d) {
        for (std::size_t s = 0; s < BOARD_SLOTS; ++s) {
            EXPECT_EQ(snap.counters.calls[d][s], static_cast<uint64_t>(kCalls));
            EXPECT_EQ(snap.counters.frames[d][s], 5u * kCalls);
        }
        // Drops are counted per direction and reason, not per slot: two slots x 400 calls = 800.
        EXPECT_EQ(snap.counters.drops[d][0], 2u * kCalls);
    }
    EXPECT_EQ(snap.heard_count, LAST_HEARD_CALLS);
    for (std::size_t k = 0; k < snap.heard_count; ++k) {
        EXPECT_EQ(snap.heard[k].tally.frames, 5u);
        // Each call's own alias, never a torn mix of two.
        const std::string alias = snap.heard[k].talker_alias.data();
        // The source is the call number, so its parity tells which alias the entry must carry.
        EXPECT_EQ(alias, snap.heard[k].ids.source % 2 == 0 ? "DL1ABC" : "N0MJS Jonathan");
    }
}

}  // namespace
}  // namespace corvane::test
