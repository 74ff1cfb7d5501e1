// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Scenario steps: "--at T:ACTION" runs ACTION T seconds after the simulator
// started, or after an event ("login+2:ACTION"): the state a step needs, not
// a guess of how long the daemon takes to get there.
#include "sim_call.hpp"
#include "sim_position.hpp"

namespace corvane::sim {

enum class StepKind {
    restart,         // repeater: forget the registration; keep-alives go unanswered until the next one
    peer_login,      // repeater: send a peer login request (0x94)
    peer_keepalive,  // repeater: send a peer keep-alive request (0x98)
    peer_list,       // repeater: send a peer-list reply (0x93) with `count` entries unasked
    stop,            // both: end the run
    call,            // both: send a voice call (repeater: Motorola packets; master: 72-byte frames)
    position,        // repeater: send a position report (data header and data blocks)
};

// What a step's time counts from. `start` is the simulator's start; the others
// have no time until they happen, and a step timed from one waits for it.
enum class StepEvent {
    start,
    go,          // both: the first SIGUSR1 (whoever watches the run saw the state it waits for)
    go2,         // both: the second SIGUSR1
    go3,         // both: the third
    registered,  // repeater: the first verified registration request
    alive,       // repeater: the first keep-alive reply sent
    login,       // master: the first one-byte login or keep-alive "A"
};
inline constexpr int STEP_EVENTS = 7;

struct Step {
    double at = 0;  // seconds after `from`
    StepEvent from = StepEvent::start;
    StepKind kind = StepKind::stop;
    int count = 0;
    bool done = false;
    CallSpec call;
    PositionSpec position;
    int plays = 1;      // "T+PxN": N plays ...
    double every = 0;   // ... P seconds apart
};

inline constexpr int MAX_STEPS = 32;

struct StepList {
    Step steps[MAX_STEPS];
    int count = 0;
    double event_at[STEP_EVENTS] = {0, -1, -1, -1, -1, -1, -1};  // seconds since start; -1: not yet
};

// T is "S" (seconds after the start) or "S+PxN" (N times from S on, P seconds
// apart), each optionally after an event: "EVENT", "EVENT+S", "EVENT+S+PxN".
// Parses "T:restart", "T:peer-login", "T:peer-keepalive", "T:peer-list=N", "T:stop",
// "T:call=..." (parse_call), "T:position=..." (parse_position).
bool parse_step(const char* text, Step& step);
bool add_step(StepList& list, const Step& step);
const char* step_name(StepKind kind);
const char* event_name(StepEvent event);
// Whether a role sees the event (start and go: every role).
bool repeater_event(StepEvent event);
bool master_event(StepEvent event);

// Gives the event its time, the first time it happens; true then.
bool note_event(StepList& list, StepEvent event, double now);
// The go event a further SIGUSR1 is: go, go2, go3 (then go3 again, which is already past).
StepEvent next_go(const StepList& list);
// When a step is due: its event's time plus its offset (never while the event has not happened).
double due_time(const StepList& list, const Step& step);
// Steps only the repeater plays (the master knows "call", "restart" and "stop").
bool repeater_only(StepKind kind);

// The earliest time of a step not yet done, or `otherwise`.
double next_step_time(const StepList& list, double otherwise);

// Calls run(step) for every step that is due at `now` and marks it done.
template <typename Run>
void run_due_steps(StepList& list, double now, Run&& run) {
    for (int i = 0; i < list.count; ++i) {
        Step& s = list.steps[i];
        if (s.done || due_time(list, s) > now) continue;
        s.done = true;
        run(s);
        if (s.plays > 1) {  // due again later
            --s.plays;
            s.at += s.every;
            s.done = false;
        }
    }
}

}  // namespace corvane::sim
