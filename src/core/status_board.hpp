// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The status board: what the threads publish for the operator's window (the
// status server, the service manager's status line). Per-frame facts are
// relaxed atomic counters; call events (a start, an end, a position report)
// are copied into fixed-size rings under a mutex held only for that copy,
// never across a send. Nothing here allocates; readers take a snapshot.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace corvane {

enum class CallDirection : uint8_t {
    repeater_to_network = 0,  // Motorola repeater -> master
    network_to_repeater = 1,  // master -> Motorola repeater
};
inline constexpr std::size_t CALL_DIRECTIONS = 2;
inline constexpr std::size_t BOARD_SLOTS = 2;  // timeslots 1 and 2
inline constexpr std::size_t LAST_HEARD_CALLS = 50;
inline constexpr std::size_t LAST_POSITIONS = 20;
// A call from the repeater that sends nothing for this long has ended without
// its terminator (the repeater's converter has no timer of its own).
inline constexpr int64_t BOARD_CALL_SILENCE_US = 2'000'000;

enum class CallEnd : uint8_t { terminator, timeout };

enum class FrameDrop : uint8_t {
    old_number,    // a repeated or late packet number
    other_source,  // a second source during a locked call
    full_queue,    // the slot's send queue was full
    bad_length,    // too short, or not a frame length
};
inline constexpr std::size_t FRAME_DROP_REASONS = 4;

// The lateness histogram of frames from the network: upper bounds in µs
// (1 ms .. 1 s), then everything later.
inline constexpr std::array<int64_t, 10> LATENESS_BOUNDS_US = {1000,   2500,   5000,   10000,  25000,
                                                              50000,  100000, 250000, 500000, 1000000};
inline constexpr std::size_t LATENESS_BUCKETS = LATENESS_BOUNDS_US.size() + 1;
// The path's recent quality is kept a minute a bucket, over this many minutes.
inline constexpr std::size_t PATH_WINDOW_MINUTES = 5;

struct CallIds {
    uint32_t source = 0;
    uint32_t destination = 0;
    bool is_private = false;
};

// The caller's talker alias as text: UTF-8, NUL-terminated, empty when none came.
inline constexpr std::size_t CALL_ALIAS_SIZE = 96;
using CallAlias = std::array<char, CALL_ALIAS_SIZE>;

// Per call, as its converter counts it (plain values, owned by the converter's thread).
struct CallTally {
    uint32_t frames = 0;     // frames passed on
    uint32_t lost = 0;       // packet numbers skipped (the Ferr gaps)
    uint32_t corrected = 0;  // vocoder frames with bit errors the FEC repaired
    uint32_t replaced = 0;   // vocoder frames beyond repair, replaced by silence
    // From the network only: its playout clock's view of the path.
    uint32_t late = 0;       // frames that came after their stand-in left
    uint32_t reordered = 0;  // frames put back in order
    uint32_t concealed = 0;  // stand-ins sent for frames that were not there
    uint32_t playout_delay_ms = 0;  // the slot's delay as the call's last packet left
};

// A call in progress, as copied out.
struct CallNow {
    bool active = false;
    CallIds ids;
    int64_t start_ms = 0;  // wall clock, ms since the epoch
    CallTally tally;
    CallAlias talker_alias{};
};
// [direction][slot - 1]
using CallsNow = std::array<std::array<CallNow, BOARD_SLOTS>, CALL_DIRECTIONS>;

struct HeardCall {
    int64_t end_ms = 0;  // wall clock
    int64_t duration_ms = 0;
    CallDirection direction = CallDirection::repeater_to_network;
    uint8_t slot = 2;
    CallIds ids;
    CallTally tally;
    CallEnd end = CallEnd::terminator;
    CallAlias talker_alias{};
};

struct PositionEntry {
    int64_t time_ms = 0;  // wall clock
    uint8_t slot = 2;
    uint32_t source = 0;
    uint32_t destination = 0;
    char latitude[10] = {};   // nine characters as the radio sent them (the log line's)
    char longitude[10] = {};
    char speed[4] = {};
};

// Counters, as copied out.
struct BoardCounters {
    uint64_t calls[CALL_DIRECTIONS][BOARD_SLOTS] = {};
    uint64_t frames[CALL_DIRECTIONS][BOARD_SLOTS] = {};
    uint64_t lost[CALL_DIRECTIONS][BOARD_SLOTS] = {};
    uint64_t vocoder_corrected[BOARD_SLOTS] = {};
    uint64_t vocoder_replaced[BOARD_SLOTS] = {};
    uint64_t drops[CALL_DIRECTIONS][FRAME_DROP_REASONS] = {};
    uint64_t positions[BOARD_SLOTS] = {};
    uint64_t late[BOARD_SLOTS] = {};       // network frames after their stand-in left
    uint64_t reordered[BOARD_SLOTS] = {};  // network frames put back in order
    uint64_t concealed[BOARD_SLOTS] = {};  // stand-ins sent
    int64_t playout_delay_us[BOARD_SLOTS] = {};  // each slot's delay now
    uint64_t lateness_buckets[BOARD_SLOTS][LATENESS_BUCKETS] = {};  // not cumulative
    uint64_t lateness_sum_us[BOARD_SLOTS] = {};
    uint64_t trailer_failures = 0;
    uint64_t registrations = 0;
    uint64_t logins = 0;
    uint64_t rdac_acknowledgements = 0;
};

// The link facts, as copied out.
struct BoardLinks {
    bool repeater_ever_alive = false;  // a keep-alive reply was ever taken
    int64_t last_accepted_us = -1;     // monotonic, the last packet with a good trailer; -1: none
    int64_t last_login_ms = -1;        // wall clock; -1: never
    bool identification_acknowledged = false;  // since the last login
};

// The network path over the last PATH_WINDOW_MINUTES, both slots.
struct PathWindow {
    uint64_t lateness_buckets[LATENESS_BUCKETS] = {};
    uint64_t frames = 0;     // frames played with their own voice
    uint64_t concealed = 0;  // stand-ins
};

// The upper bound (µs) of the bucket holding the p-th percentile (0..100) of
// counts; -1 when there are none, LATENESS_BOUNDS_US.back() + 1 when beyond the last bound.
int64_t lateness_percentile_us(const uint64_t (&buckets)[LATENESS_BUCKETS], unsigned p);

struct BoardSnapshot {
    BoardCounters counters;
    PathWindow path;
    BoardLinks links;
    CallsNow calls;
    std::array<HeardCall, LAST_HEARD_CALLS> heard{};  // newest first
    std::size_t heard_count = 0;
    std::array<PositionEntry, LAST_POSITIONS> positions{};  // newest first
    std::size_t position_count = 0;
};

// Replaceable so that tests stamp events on their own clock.
struct BoardClock {
    int64_t (*wall_ms)();
    int64_t (*monotonic_us)();
};
int64_t board_wall_ms();
BoardClock default_board_clock();

class StatusBoard {
public:
    StatusBoard();
    explicit StatusBoard(BoardClock clock) : clock_(clock) {}

    // ---- call events (each (direction, slot) has one writer thread)
    // A call starts; one still shown on that slot ends first, as a timeout.
    void call_start(CallDirection d, int slot, const CallIds& ids);
    // The call's counts so far; the totals grow by what is new since the last.
    void call_tally(CallDirection d, int slot, const CallTally& tally);
    // The talker alias of the call in progress there so far (nothing when none
    // is): copied, cut to CALL_ALIAS_SIZE - 1 bytes. Called when it changes.
    void call_alias(CallDirection d, int slot, const char* utf8);
    // The call ends (nothing when none is in progress there) into last heard.
    void call_end(CallDirection d, int slot, CallEnd how);
    // Ends the calls of direction d whose frame count has not moved for
    // BOARD_CALL_SILENCE_US by now_us, as timeouts. Called about once a second
    // (the supervisor), so the writers need no clock per frame.
    void end_silent_calls(CallDirection d, int64_t now_us);
    void position(int slot, uint32_t source, uint32_t destination, const char* latitude, const char* longitude,
                  const char* speed);

    // ---- counters
    void drop(CallDirection d, FrameDrop why) { bump(drops_[idx(d)][static_cast<std::size_t>(why)]); }
    void trailer_failure() { bump(trailer_failures_); }
    // A network frame's arrival against its place on the grid (late: after its
    // stand-in left); one writer, the master voice reader.
    void frame_lateness(int slot, int64_t lateness_us, bool late, int64_t now_us);
    void playout_delay(int slot, int64_t delay_us);
    void registration() { bump(registrations_); }
    void repeater_alive() { repeater_ever_alive_.store(true, std::memory_order_relaxed); }
    void accepted(int64_t now_us) { last_accepted_us_.store(now_us, std::memory_order_relaxed); }
    void login();
    void rdac_acknowledgement();

    // ---- readers
    // The calls in progress per direction and slot: a fixed copy, no allocation,
    // cheap enough for a once-a-second status line.
    void calls_in_progress(CallsNow& out) const;
    void snapshot(BoardSnapshot& out) const;

private:
    struct Live {
        std::atomic<uint32_t> frames{0}, lost{0}, corrected{0}, replaced{0};
        std::atomic<uint32_t> late{0}, reordered{0}, concealed{0}, playout_delay_ms{0};
    };
    struct PathMinute {
        std::atomic<int64_t> minute{-1};  // monotonic minutes
        std::atomic<uint64_t> buckets[LATENESS_BUCKETS] = {};
        std::atomic<uint64_t> frames{0}, concealed{0};
    };
    PathMinute& path_minute(int64_t now_us);
    struct Active {
        bool active = false;
        CallIds ids;
        int64_t start_ms = 0;
        int64_t start_us = 0;
        uint32_t watched_frames = 0;  // end_silent_calls: the count last seen
        int64_t watched_since_us = 0;  // and since when it has stood
        CallAlias talker_alias{};
    };
    static std::size_t idx(CallDirection d) { return static_cast<std::size_t>(d); }
    static void bump(std::atomic<uint64_t>& c, uint64_t n = 1) { c.fetch_add(n, std::memory_order_relaxed); }
    void end_locked(std::size_t d, std::size_t s, CallEnd how, int64_t now_ms, int64_t now_us);
    CallTally live_tally(std::size_t d, std::size_t s) const;

    // The totals of one direction and slot, written by that direction's one
    // thread. The vocoder and playout ones are the network's only (its
    // converter decodes and its clock plays out), positions the repeater's.
    struct SlotTotals {
        std::atomic<uint64_t> calls{0}, frames{0}, lost{0};
        std::atomic<uint64_t> corrected{0}, replaced{0};
        std::atomic<uint64_t> late{0}, reordered{0}, concealed{0};
        std::atomic<int64_t> playout_delay_us{0};
        std::atomic<uint64_t> lateness[LATENESS_BUCKETS] = {};
        std::atomic<uint64_t> lateness_sum_us{0};
        std::atomic<uint64_t> positions{0};
    };
    SlotTotals& network(std::size_t s) { return totals_[idx(CallDirection::network_to_repeater)][s]; }
    const SlotTotals& network(std::size_t s) const { return totals_[idx(CallDirection::network_to_repeater)][s]; }
    const SlotTotals& repeater(std::size_t s) const { return totals_[idx(CallDirection::repeater_to_network)][s]; }

    BoardClock clock_;
    SlotTotals totals_[CALL_DIRECTIONS][BOARD_SLOTS];
    std::atomic<uint64_t> drops_[CALL_DIRECTIONS][FRAME_DROP_REASONS] = {};
    std::array<PathMinute, PATH_WINDOW_MINUTES + 1> path_{};  // written by the master voice reader only
    std::atomic<uint64_t> trailer_failures_{0};
    std::atomic<uint64_t> registrations_{0};
    std::atomic<uint64_t> logins_{0};
    std::atomic<uint64_t> rdac_acks_{0};
    std::atomic<bool> repeater_ever_alive_{false};
    std::atomic<int64_t> last_accepted_us_{-1};
    std::atomic<int64_t> last_login_ms_{-1};
    std::atomic<bool> acknowledged_{false};
    Live live_[CALL_DIRECTIONS][BOARD_SLOTS];

    mutable std::mutex mutex_;  // guards what follows; held only to copy
    Active active_[CALL_DIRECTIONS][BOARD_SLOTS];
    std::array<HeardCall, LAST_HEARD_CALLS> heard_{};
    std::size_t heard_next_ = 0, heard_count_ = 0;
    std::array<PositionEntry, LAST_POSITIONS> positions_ring_{};
    std::size_t positions_next_ = 0, positions_count_ = 0;
};

// The daemon's board; written by the worker threads and the supervisor.
extern StatusBoard status_board;

}  // namespace corvane
