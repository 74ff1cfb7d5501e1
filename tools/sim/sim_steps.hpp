// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Scenario steps: "--at T:ACTION" runs ACTION T seconds after the simulator started.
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

struct Step {
    double at = 0;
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
};

// T is "S" (seconds after the start) or "S+PxN" (N times from S on, P seconds apart).
// Parses "T:restart", "T:peer-login", "T:peer-keepalive", "T:peer-list=N", "T:stop",
// "T:call=..." (parse_call), "T:position=..." (parse_position).
bool parse_step(const char* text, Step& step);
bool add_step(StepList& list, const Step& step);
const char* step_name(StepKind kind);
// Steps only the repeater plays (the master knows "call", "restart" and "stop").
bool repeater_only(StepKind kind);

// The earliest time of a step not yet done, or `otherwise`.
double next_step_time(const StepList& list, double otherwise);

// Calls run(step) for every step that is due at `now` and marks it done.
template <typename Run>
void run_due_steps(StepList& list, double now, Run&& run) {
    for (int i = 0; i < list.count; ++i) {
        Step& s = list.steps[i];
        if (s.done || s.at > now) continue;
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
