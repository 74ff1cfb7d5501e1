// SPDX-License-Identifier: GPL-2.0-or-later
// The playout clock of calls from the network, through the master voice
// reader on its fake clock: what reaches the repeater, when, and in what order,
// for the path's ways of going wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "test_master_reader_support.hpp"

namespace corvane::test {
namespace {

constexpr int64_t kMs = 1000;

// One frame of a call as the master sends it: its place i in the call (0 the
// header, then bursts A..F in turn, the last the terminator) and its number.
struct Sent {
    int slot;
    std::size_t i;
    uint16_t number;
    bool terminator;
};

// What the repeater got: when, on which slot, which number, and whether it was a stand-in.
struct Got {
    int64_t at;  // µs after the call's start
    int slot;
    uint16_t number;
    bool stand_in;
    uint8_t opcode;
    char kind;  // H header, T terminator, V burst, v a burst's stand-in
};

char kind_of(const Bytes& p, bool stand_in) {
    if (p.size() == VOICE_HEADER_LEN) return 'H';
    if (p.size() == VOICE_TERMINATOR_LEN) return 'T';
    return stand_in ? 'v' : 'V';
}

// A datagram beside the call: when (ms after its start), what, which number.
struct Stray {
    int64_t at_ms;
    char kind;  // 'T' a terminator, 'V' a burst A
    uint16_t number;
};

bool is_stand_in(const Bytes& p) {
    if (p.size() < VOICE_BURST_A_LEN) return false;
    for (unsigned k = 0; k < 3; ++k) {
        const auto s = pkt_slot(p, k);
        if (s[49] != 1 || s[0] != 1 || s[1] != 1 || s[2] != 1 || s[3] != 1) return false;
        if (std::count(s.begin() + 4, s.begin() + 49, 1) != 0) return false;
    }
    return true;
}

struct Case {
    const char* name;
    uint32_t jitter_ms;  // JitterBuffer
    std::vector<uint16_t> numbers{};  // of the call's frames, header first, terminator last
    std::size_t headers = 1;  // the call's first frames that are headers
    std::map<std::size_t, int64_t> extra_us{};  // per frame: its delay on the path
    std::set<std::size_t> lost{};
    std::vector<int64_t> wake_late_us{};  // per send (by order): how late that wake-up is
    bool second_slot = false;  // timeslot 1 plays the same call, whole and on time
    int64_t start_delay_ms = 0;  // the delay earlier calls left (their frames were this late)
    uint8_t headers_before = 0;  // the headers the last call on the slot had
    std::vector<Stray> strays{};
    // Expected: the numbers the repeater gets in order, '*' marking a stand-in.
    std::vector<std::string> got{};
    std::vector<int64_t> at_ms{};  // when they leave, if checked (ms after the start)
    std::string kinds{};  // if checked: what the repeater got, in order (see Got::kind)
    bool gap_left = false;  // a place is left empty: one gap of 120 ms
    uint32_t late = 0, reordered = 0, concealed = 0;
    uint32_t delay_ms = 0;  // the delay the slot grows to (25 ms a packet) by the call's end
    std::size_t on_place_from = 0;  // not 0: from this packet on each leaves at its undelayed place
};

std::vector<uint16_t> run_of(uint16_t first, std::size_t n, bool byte_counter = false) {
    std::vector<uint16_t> v;
    for (std::size_t i = 0; i < n; ++i)
        v.push_back(byte_counter ? static_cast<uint8_t>(first + i) : static_cast<uint16_t>(first + i));
    return v;
}

std::vector<std::string> names(const std::vector<uint16_t>& v, std::set<std::size_t> stood_in = {}) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < v.size(); ++i) out.push_back(std::to_string(v[i]) + (stood_in.count(i) ? "*" : ""));
    return out;
}

// Each frame but the header its own 0..max_ms late, spread without a pattern
// the delay could fit, never enough to overtake.
std::map<std::size_t, int64_t> jitter_of(std::size_t n, int64_t max_ms) {
    std::map<std::size_t, int64_t> extra;
    for (std::size_t i = 1; i < n; ++i) extra[i] = static_cast<int64_t>(i * 7919 % static_cast<std::size_t>(max_ms + 1)) * kMs;
    return extra;
}

std::vector<std::string> without(std::vector<std::string> v, std::size_t i) {
    v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
    return v;
}

class MasterPlayout : public MasterReaderFixture {
protected:
    std::unique_ptr<StatusBoard> board;

    std::vector<Got> play(const Case& c, std::string& log) {
        ctx.timeslots = TIMESLOTS_BOTH;
        ctx.jitter_buffer_ms = c.jitter_ms;
        board = std::make_unique<StatusBoard>();
        ctx.board = board.get();
        restart_at(kStart + 10'000'000);
        state.slot(2).assume_history(c.start_delay_ms * kMs, c.headers_before);
        const int64_t t0 = FakeClock::mono;
        const CallIds ids;
        struct Due {
            int64_t at;
            VoiceFrame frame;
        };
        std::vector<Due> arrivals;
        for (int slot : c.second_slot ? std::vector<int>{2, 1} : std::vector<int>{2}) {
            for (std::size_t i = 0; i < c.numbers.size(); ++i) {
                if (slot == 2 && c.lost.count(i)) continue;
                const bool last = i + 1 == c.numbers.size();
                const std::size_t b = i - c.headers;  // the burst's place in the call
                VoiceFrame f = i < c.headers ? master_header(ids, c.numbers[i])
                               : last        ? master_terminator(ids, c.numbers[i])
                                             : master_burst(static_cast<int>(b % 6), ids, c.numbers[i], vocoders(static_cast<unsigned>(i)));
                if (slot == 1) f[FRAME_SLOT] = 0x11;
                const int64_t extra = slot == 2 && c.extra_us.count(i) ? c.extra_us.at(i) : 0;
                arrivals.push_back({t0 + static_cast<int64_t>(i) * 60 * kMs + extra + (slot == 1 ? 300 : 0), f});
            }
        }
        for (const Stray& x : c.strays)
            arrivals.push_back({t0 + x.at_ms * kMs, x.kind == 'T' ? master_terminator(ids, x.number)
                                                                 : master_burst(0, ids, x.number, vocoders(99))});
        std::stable_sort(arrivals.begin(), arrivals.end(), [](const Due& a, const Due& b) { return a.at < b.at; });
        std::vector<Got> got;
        std::size_t next = 0, sends = 0;
        testing::internal::CaptureStdout();
        // A datagram over loopback is queued by the time its send returns:
        // no wait per step (a 200-frame call would spend seconds in them).
        auto collect = [&](int wait_ms) {
            for (const Bytes& p : repeater.drain(wait_ms))
                got.push_back({FakeClock::mono - t0, mot_timeslot(p.at(MOT_SLOT)), pkt_number(p), is_stand_in(p),
                               p.at(MOT_OPCODE), kind_of(p, is_stand_in(p))});
        };
        for (int guard = 0; guard < 100000; ++guard) {
            const int64_t due = master_reader_next_due(state, ctx);
            const int64_t arrival = next < arrivals.size() ? arrivals[next].at : NOTHING_DUE;
            if (due == NOTHING_DUE && arrival == NOTHING_DUE) break;
            if (due <= arrival) {
                const int64_t late = sends < c.wake_late_us.size() ? c.wake_late_us[sends] : 0;
                FakeClock::mono = std::max(FakeClock::mono, due + late);
                master_reader_send_due(state, ctx);
                ++sends;
            } else {
                FakeClock::mono = arrival;
                state.v2m_Buffer.fill(0xFF);
                std::copy(arrivals[next].frame.begin(), arrivals[next].frame.end(), state.v2m_Buffer.begin());
                master_reader_handle(state, ctx, master_addr, 72);
                master_reader_send_due(state, ctx);
                ++next;
            }
            collect(0);
        }
        collect(20);
        // The transmit timeout ends a call whose terminator never came.
        FakeClock::mono += 3'000'000;
        master_reader_timeout(state, ctx);
        log = testing::internal::GetCapturedStdout();
        return got;
    }
};

TEST_F(MasterPlayout, FramesLeaveOnTheGridInOrderWithAStandInForEachMissingOne) {
    const std::vector<uint16_t> call = run_of(100, 10);  // H, A..F, A, B, terminator
    const std::vector<uint16_t> long_call = run_of(1000, 200);  // 12 s
    const Case cases[] = {
        {.name = "in order",
         .jitter_ms = 500,
         .numbers = call,
         .got = names(call),
         .at_ms = {0, 60, 120, 180, 240, 300, 360, 420, 480, 540}},
        {.name = "two frames overtake each other (within the grace)",
         .jitter_ms = 500,
         .numbers = call,
         .extra_us = {{3, 15 * kMs}, {4, -50 * kMs}},
         .got = names(call),
         .reordered = 1,
         .delay_ms = 15},
        {.name = "a lost frame: a stand-in with its number, as late as its frame could still have made it (85 ms after the one before)",
         .jitter_ms = 500,
         .numbers = call,
         .lost = {4},
         .got = names(call, {4}),
         .at_ms = {0, 60, 120, 180, 265, 323, 381, 439, 497, 555},
         .kinds = "HVVVvVVVVT",
         .concealed = 1},
        {.name = "a lost header: the call opens with a header of its own a frame time past the first burst's place; the rest catch up, 58 ms apart",
         .jitter_ms = 500,
         .numbers = call,
         .lost = {0},
         .got = names(call),
         .at_ms = {120, 178, 236, 294, 352, 410, 468, 526, 584, 642},
         .kinds = "HVVVVVVVVT"},
        {.name = "a header overtaken by its first burst (29 ms) still leaves first and opens the call",
         .jitter_ms = 500,
         .numbers = call,
         .extra_us = {{0, 89 * kMs}},
         .got = names(call),
         .kinds = "HVVVVVVVVT",
         .reordered = 1},
        {.name = "a lost terminator: stand-ins while the frames could still come, then a terminator of our own",
         .jitter_ms = 500,
         .numbers = call,
         .lost = {9},
         .got = {"100", "101", "102", "103", "104", "105", "106", "107", "108", "109*", "110*", "111"},
         .kinds = "HVVVVVVVVvvT",
         .concealed = 2},
        {.name = "a terminator later than its place: a stand-in there, the terminator in the next place",
         .jitter_ms = 100,
         .numbers = call,
         .extra_us = {{9, 100 * kMs}},
         .got = {"100", "101", "102", "103", "104", "105", "106", "107", "108", "109*", "110"},
         .kinds = "HVVVVVVVVvT",
         .late = 1,
         .concealed = 1,
         .delay_ms = 100},
        {.name = "a stray old terminator mid-call, then the last burst and the terminator each 60 ms behind",
         .jitter_ms = 500,
         .numbers = run_of(599, 10),
         .extra_us = {{8, 60 * kMs}, {9, 60 * kMs}},
         .strays = {{8 * 60, 'T', 590}},
         .got = {"599", "600", "601", "602", "603", "604", "605", "606", "607*", "608*", "609"},
         .kinds = "HVVVVVVVvvT",
         .late = 2,
         .concealed = 2,
         .delay_ms = 60},
        {.name = "a stray old burst mid-call changes nothing",
         .jitter_ms = 500,
         .numbers = run_of(599, 10),
         .strays = {{4 * 60 + 10, 'V', 590}, {5 * 60 + 10, 'V', 598}},
         .got = names(run_of(599, 10)),
         .kinds = "HVVVVVVVVT"},
        {.name = "a lost repeated header leaves its place empty: no burst between headers",
         .jitter_ms = 500,
         .numbers = call,
         .headers = 2,
         .extra_us = {{2, -40 * kMs}},
         .lost = {1},
         .got = without(names(call), 1),
         .kinds = "HVVVVVVVT",
         .gap_left = true},
        {.name = "a lost repeated header before anything after it came, the last call two headers: a repeat of the header fills its place",
         .jitter_ms = 500,
         .numbers = call,
         .headers = 2,
         .lost = {1},
         .headers_before = 2,
         .got = names(call),
         .kinds = "HHVVVVVVVT",
         .concealed = 1},
        {.name = "a fresh path, the first burst 70 ms late: no growth reaches it, a stand-in, no break",
         .jitter_ms = 500,
         .numbers = call,
         .extra_us = {{1, 70 * kMs}},
         .got = names(call, {1}),
         .kinds = "HvVVVVVVVT",
         .late = 1,
         .concealed = 1,
         .delay_ms = 70},
        {.name = "a fresh path, the first bursts 70, 140 and 150 ms late: the delay grows to them, no break",
         .jitter_ms = 500,
         .numbers = call,
         .extra_us = {{1, 70 * kMs}, {2, 140 * kMs}, {3, 150 * kMs}},
         .got = names(call, {1, 2, 3}),
         .kinds = "HvvvVVVVVT",
         .late = 3,
         .concealed = 3,
         .delay_ms = 140},
        {.name = "a fresh path, the first burst 20 ms late: the delay grows to it, no stand-in",
         .jitter_ms = 500,
         .numbers = call,
         .extra_us = {{1, 20 * kMs}, {2, 20 * kMs}, {3, 20 * kMs}},
         .got = names(call),
         .delay_ms = 20},
        {.name = "a frame later than the ceiling: its stand-in left, the frame is late, the delay at the ceiling",
         .jitter_ms = 100,
         .numbers = call,
         .extra_us = {{3, 300 * kMs}},
         .got = names(call, {3}),
         .late = 1,
         .concealed = 1,
         .delay_ms = 100},
        {.name = "16-bit counter across its wrap, and past 255",
         .jitter_ms = 500,
         .numbers = {65533, 65534, 65535, 0, 1, 2},
         .lost = {3},
         .got = {"65533", "65534", "65535", "0*", "1", "2"},
         .concealed = 1},
        {.name = "16-bit counter through 255 (the frame after the lost one already there): 256",
         .jitter_ms = 500,
         .numbers = {253, 254, 255, 256, 257, 258},
         .extra_us = {{4, -50 * kMs}},
         .lost = {3},
         .got = {"253", "254", "255", "256*", "257", "258"},
         .concealed = 1},
        {.name = "byte 4 alone: 255 -> 0",
         .jitter_ms = 500,
         .numbers = run_of(253, 6, true),
         .lost = {3},
         .got = {"253", "254", "255", "0*", "1", "2"},
         .concealed = 1},
        {.name = "a late wake-up does not move the grid: 2 ms late, the next on time; 10 ms, 2 ms a packet back",
         .jitter_ms = 500,
         .numbers = call,
         .extra_us = {{1, -30 * kMs}, {2, -30 * kMs}, {3, -30 * kMs}, {4, -30 * kMs}, {5, -30 * kMs},
                      {6, -30 * kMs}, {7, -30 * kMs}, {8, -30 * kMs}, {9, -30 * kMs}},
         .wake_late_us = {0, 2 * kMs, 0, 10 * kMs},
         .got = names(call),
         .at_ms = {0, 60, 122, 180, 250, 308, 366, 424, 482, 540}},
        {.name = "the terminator overtakes the last burst: both leave in order",
         .jitter_ms = 500,
         .numbers = call,
         .extra_us = {{8, 5 * kMs}, {9, -70 * kMs}},
         .got = names(call),
         .reordered = 1},
        {.name = "a frame that comes after its call's terminator left is late, not a new call",
         .jitter_ms = 500,
         .numbers = call,
         .extra_us = {{8, 200 * kMs}},
         .got = names(call, {8}),
         .late = 1,
         .concealed = 1,
         .delay_ms = 200},
        {.name = "two slots at once, each its own clock",
         .jitter_ms = 500,
         .numbers = call,
         .lost = {5},
         .second_slot = true,
         .got = names(call, {5}),
         .concealed = 1},
        {.name = "frames put back in order while the header waits for its place count for its call",
         .jitter_ms = 500,
         .numbers = call,
         .extra_us = {{1, -30 * kMs}, {2, -100 * kMs}},
         .start_delay_ms = 40,
         .got = names(call),
         .at_ms = {40, 100, 160, 220, 280, 340, 400, 460, 520, 580},
         .reordered = 1,
         .delay_ms = 40},
        {.name = "one late frame in a long call, then a clean path: the delay comes back to 0, 2 ms a packet",
         .jitter_ms = 500,
         .numbers = long_call,
         .extra_us = {{20, 60 * kMs}},
         .got = names(long_call, {20}),
         .late = 1,
         .concealed = 1,
         .on_place_from = 20 + PLAYOUT_RECENT + 30 + 2},
        {.name = "a path that stays jittery: the delay keeps what the frames need, no more stand-ins than while it grew",
         .jitter_ms = 500,
         .numbers = long_call,
         .extra_us = jitter_of(long_call.size(), 80),
         .got = names(long_call, {1}),
         .late = 1,
         .concealed = 1,
         .delay_ms = 77},
        {.name = "JitterBuffer=0: as they come, the overtaken one dropped, no stand-in",
         .jitter_ms = 0,
         .numbers = call,
         .extra_us = {{3, 70 * kMs}},
         .lost = {6},
         .got = without(without(names(call), 6), 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string log;
        const std::vector<Got> all = play(c, log);
        std::vector<std::string> got;
        std::vector<int64_t> at;
        std::vector<Got> ts1;
        std::string kinds;
        for (const Got& g : all) {
            if (g.slot == 1) {
                ts1.push_back(g);
                continue;
            }
            got.push_back(std::to_string(g.number) + (g.stand_in ? "*" : ""));
            at.push_back(g.at / kMs);
            kinds += g.kind;
        }
        EXPECT_EQ(got, c.got) << log;
        if (!c.at_ms.empty()) {
            EXPECT_EQ(at, c.at_ms);
        }
        if (!c.kinds.empty()) {
            EXPECT_EQ(kinds, c.kinds);
        }
        if (c.jitter_ms > 0 && !kinds.empty()) {
            // On the grid every call the repeater gets is framed.
            EXPECT_EQ(kinds.front(), 'H') << kinds;
            EXPECT_EQ(kinds.back(), 'T') << kinds;
        }
        std::size_t gaps_left = 0;
        for (std::size_t i = 1; i < at.size(); ++i) {
            EXPECT_GE(at[i] - at[i - 1], 58) << i;
            // A stand-in in place of each missing one: the repeater never runs dry.
            if (c.jitter_ms > 0 && at[i] - at[i - 1] > 90) {
                ++gaps_left;
                EXPECT_TRUE(c.gap_left && at[i] - at[i - 1] <= 120) << i << ": " << at[i] - at[i - 1] << " ms";
            }
        }
        EXPECT_LE(gaps_left, c.gap_left ? 1u : 0u);
        if (c.on_place_from > 0) {
            for (std::size_t i = c.on_place_from; i < at.size(); ++i) EXPECT_EQ(at[i], static_cast<int64_t>(60 * i)) << i;
        }
        if (c.second_slot) {
            EXPECT_EQ(ts1.size(), c.numbers.size()) << "timeslot 1 whole";
        }
        for (const Got& g : ts1) EXPECT_FALSE(g.stand_in);
        const NetworkSlot& s = state.slot(2);
        EXPECT_EQ(s.tally().late, c.late);
        EXPECT_EQ(s.tally().reordered, c.reordered);
        EXPECT_EQ(s.tally().concealed, c.concealed);
        EXPECT_EQ(s.grid() != nullptr ? s.grid()->target_us() / kMs : 0, c.delay_ms);
        EXPECT_EQ(count_of(log, " SENDE EIN "), c.second_slot ? 2u : 1u) << log;
        // A call ends with its own terminator where it came, else with one of ours and the timeout.
        const bool own_end = c.lost.count(c.numbers.size() - 1) == 0;
        EXPECT_EQ(count_of(log, " SENDE AUS "), (own_end ? 1u : 0u) * (c.second_slot ? 2u : 1u)) << log;
        EXPECT_EQ(count_of(log, " SENDE TIMEOUT "), own_end ? 0u : 1u) << log;
        // The board: the call once, ended as it ended (by the timeout, for one closed with our terminator).
        BoardSnapshot snap;
        board->snapshot(snap);
        ASSERT_EQ(snap.heard_count, c.second_slot ? 2u : 1u);
        EXPECT_EQ(snap.heard[0].end, own_end ? CallEnd::terminator : CallEnd::timeout);
        EXPECT_EQ(snap.heard[0].tally.concealed, c.concealed);
    }
}


// A call handed to the reader frame by frame on the fake clock, for the
// cases a single call's table cannot hold.
class MasterPlayoutCalls : public MasterPlayout {
protected:
    int64_t t0 = 0;
    std::string kinds;        // what the repeater got, in order (Got::kind)
    std::vector<int64_t> at;  // when, ms after t0

    void SetUp() override {
        MasterPlayout::SetUp();
        ctx.jitter_buffer_ms = 500;
        board = std::make_unique<StatusBoard>();
        ctx.board = board.get();
        restart_at(kStart + 10'000'000);
        t0 = FakeClock::mono;
    }
    void collect() {
        for (const Bytes& p : repeater.drain(0)) {
            kinds += kind_of(p, is_stand_in(p));
            at.push_back((FakeClock::mono - t0) / kMs);
        }
    }
    // Advances the fake clock to t_ms after t0, sending what falls due on the way.
    void until(int64_t t_ms) {
        for (int64_t due = master_reader_next_due(state, ctx); due <= t0 + t_ms * kMs;
             due = master_reader_next_due(state, ctx)) {
            FakeClock::mono = std::max(FakeClock::mono, due);
            master_reader_send_due(state, ctx);
            collect();
        }
        FakeClock::mono = t0 + t_ms * kMs;
    }
    void hand(int64_t t_ms, const VoiceFrame& f) {
        until(t_ms);
        std::copy(f.begin(), f.end(), state.v2m_Buffer.begin());
        master_reader_handle(state, ctx, master_addr, 72);
        master_reader_send_due(state, ctx);
        collect();
    }
    // A header at t_ms and `bursts` bursts after it, 60 ms apart, numbered on from `first`.
    void call(int64_t t_ms, const CallIds& ids, uint16_t first, int bursts) {
        hand(t_ms, master_header(ids, first));
        for (int i = 0; i < bursts; ++i)
            hand(t_ms + 60 * (i + 1), master_burst(i % 6, ids, static_cast<uint16_t>(first + 1 + i), vocoders(i)));
    }
};

// A call closed with the daemon's own terminator holds no lock: the next
// call, from another source, within the 2 s timeout, is heard whole.
TEST_F(MasterPlayoutCalls, ACallClosedForItsLostTerminatorLocksOutNoOtherSource) {
    const CallIds a{2620001, 262, CALL_TYPE_GROUP};
    const CallIds b{2620002, 262, CALL_TYPE_GROUP};
    testing::internal::CaptureStdout();
    call(0, a, 10, 6);
    // a's terminator is lost; b starts 800 ms after a's last burst.
    call(1160, b, 40, 3);
    hand(1400, master_terminator(b, 44));
    until(2000);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(kinds, "HVVVVVVvvTHVVVT");
    EXPECT_EQ(count_of(log, "DMR-ID change"), 0u) << log;
    EXPECT_EQ(count_of(log, " SENDE EIN "), 2u) << log;
}

// The next call's header comes while the last call, whose terminator was
// lost, still waits for its frames: a terminator of the daemon's own closes
// that call first, and the header follows a place later.
TEST_F(MasterPlayoutCalls, ANewCallsHeaderAfterALostTerminatorFollowsATerminatorOfOurOwn) {
    const CallIds a{2620001, 262, CALL_TYPE_GROUP};
    testing::internal::CaptureStdout();
    call(0, a, 10, 6);
    // The terminator (17) is lost; the same talker's next call comes in its
    // place, numbered on: within the last call's stand-ins.
    call(480, a, 18, 3);
    hand(720, master_terminator(a, 22));
    until(1500);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(kinds, "HVVVVVVvTHVVVT") << log;
    for (std::size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], 58) << i;
    EXPECT_EQ(count_of(log, " SENDE EIN "), 2u) << log;
    BoardSnapshot snap;
    board->snapshot(snap);
    ASSERT_EQ(snap.heard_count, 2u);
    EXPECT_EQ(snap.heard[1].end, CallEnd::timeout) << "the first call, closed by us";
    EXPECT_EQ(snap.heard[0].end, CallEnd::terminator);
}

}  // namespace
}  // namespace corvane::test
