// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The fault and load scenarios: restarts of either peer, lost and repeated
// voice packets, junk floods, a soak of back-to-back calls. Short by default;
// CORVANE_FAULTS_FULL=1 gives the full durations (a 30 s flood, a 10-minute soak).
#include "scenario.hpp"

namespace corvane::e2e {

bool faults_full();

// Simulator times, seconds after "go": the harness's signal once the daemon
// has logged in at the master. The restarts' calls afterwards wait for a second
// go, given when the link is back (the master knows the daemon again, or the
// daemon has logged in again); their tests' windows count from it.
inline constexpr double CALL_AT = 1.5;
inline constexpr double RESTART_IN_CALL_AT = 2.1;   // 10 of a call's 20 packets have gone
inline constexpr double RESTART_AFTER_CALL_AT = 3.5;  // the calls of 1.5 s are over
// Down long enough for the daemon's master count-down to run out (15 s after the
// last answer), so it logs in again; back before that login is repeated 29 s later.
inline constexpr double MASTER_DOWN = 20;
inline constexpr double MASTER_BLIP = 3;  // shorter than the count-down: no new login needed
// The calls once the link is back, after the second go.
inline constexpr double CALL_AFTER_RECOVERY = 1;
// The daemon takes the repeater back only once its 20 s count-down has run out,
// at a keep-alive step after it, and then logs in again.
inline constexpr double REPEATER_DOWN = 2;

inline constexpr double LOSS = 0.1;
inline constexpr double DUPLICATES = 0.05;
inline constexpr double LOSS_EVERY = 2.5;  // one call each way per period

inline constexpr double FLOOD_FROM = 0.5;  // the junk simulator starts at go
inline constexpr double FLOOD_RATE = 2000;
inline constexpr double CALL_FLOOD_RATE = 100;  // wrong trailers on the Motorola port during calls
// During calls each way: all four kinds on every port, or wrong trailers from
// RptrIP's own address on RptrPort.
inline constexpr double HEAVY_FLOOD_RATE = 5000;
inline constexpr double CALL_FLOOD_END = 8;
inline constexpr double SETTLE = 3;              // after the flood, before the samples and the calls

inline constexpr double SOAK_FROM = 1.5;
inline constexpr double SOAK_EVERY = 2.8;  // a Motorola call, then 1.4 s later a master call, each 1.2 s long

// Source IDs of the calls, by scenario (the master's 26206xx, the repeater's 26205xx).
inline constexpr const char* MOT_CALL = "group,src=2620501,dst=9,superframes=3,seed=51";
inline constexpr const char* MOT_CALL_2 = "group,src=2620502,dst=9,superframes=3,seed=52";
inline constexpr const char* MASTER_CALL = "group,src=2620601,dst=9,superframes=3,seed=61";
inline constexpr const char* MASTER_CALL_2 = "group,src=2620602,dst=9,superframes=3,seed=62";
inline constexpr uint32_t MOT_SRC = 2620501, MOT_SRC_2 = 2620502, MASTER_SRC = 2620601, MASTER_SRC_2 = 2620602;

// The fault scenarios that the full form runs again with Timeslots=1,2, as
// "<name>BothSlots", every call played on timeslot 1 as well as on 2.
inline constexpr const char* BOTH_SLOTS_SUFFIX = "BothSlots";

// Durations that depend on the form.
double flood_seconds();  // 20 short, 30 full
double soak_seconds();   // 48 short, 600 full
int loss_rounds();       // 4 short, 40 full
// The heavy floods' rate: HEAVY_FLOOD_RATE, or CORVANE_FLOOD_RATE=N to find
// the highest rate at which the calls still arrive whole.
double heavy_flood_rate();

}  // namespace corvane::e2e
