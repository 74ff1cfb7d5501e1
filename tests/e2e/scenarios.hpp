// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The end-to-end scenarios. Each is checked by the test suite of the same name.
#include <cstdint>
#include <vector>

#include "record_queries.hpp"
#include "scenario.hpp"

namespace corvane::e2e {

// Steps are timed from events, never from the start: how long the daemon's
// start-up takes is its own business. "go" is the harness's signal, given when
// the daemon prints its login at the master (it has registered with the
// repeater, had a keep-alive reply and logged in within the next second).
inline const Mark LOGGED_IN{Who::daemon, LOGIN_LINE};
// Logged in again after the repeater was gone (not the one extra login at the
// end of the repeater's count-down): the login after the daemon registered anew.
inline const Mark LOGGED_IN_AGAIN{Who::daemon, LOGIN_LINE, 1, 0, "is silent: registering again"};
inline constexpr double PEER_LOGIN_AFTER_REGISTRATION = 1;  // the daemon's reader is up
inline constexpr double PEER_KEEPALIVE_AFTER_REGISTRATION = 2;
// Logged in, between keep-alive steps (the login follows one within a second).
inline constexpr double CLEAN_STOP_AFTER_LOGIN = 1;
// After the first keep-alive reply, before the second request (5 s after the first).
inline constexpr double RESTART_AFTER_GO = 1;
// Past the login, two identification pairs, the time of a third, and the 29 s
// after which an unanswered login would be repeated.
inline constexpr double HEALTHY_AFTER_LOGIN = 31;
inline constexpr double IN_FLIGHT = 1.5;  // after a simulator's last packet, before the run ends

// Generous: a run normally ends by its events in well under a minute.
inline constexpr double SCENARIO_LIMIT = 120;

// The first voice call, after go: the daemon knows the repeater's address and is logged in.
inline constexpr double FIRST_CALL_AT = 1.5;

// The calls of the voice scenarios, one source ID per call.
struct CallPlan {
    double at;
    const char* options;  // after "call="
    uint32_t src;
};
inline constexpr CallPlan MOTOROLA_GROUP = {FIRST_CALL_AT, "group,src=2620123,dst=9,superframes=3,headers=2,seed=11", 2620123};
inline constexpr CallPlan MOTOROLA_PRIVATE = {4, "private,src=2620124,dst=2620125,superframes=1,seed=12", 2620124};
inline constexpr CallPlan MOTOROLA_TS1 = {5.5, "group,src=2620126,dst=9,superframes=1,ts=1,seed=13", 2620126};
inline constexpr CallPlan MASTER_GROUP = {FIRST_CALL_AT, "group,src=2620201,dst=9,superframes=3,seed=21", 2620201};
inline constexpr CallPlan MASTER_PRIVATE = {3.5, "private,src=2620202,dst=2620203,superframes=1,seed=22", 2620202};
// Burst 5 (E), its second vocoder frame: 2 errors in part A, 3 in part B.
inline constexpr CallPlan MASTER_ERRORS = {5, "group,src=2620204,dst=9,superframes=1,seed=23,err=5/2/2+3", 2620204};
inline constexpr int ERROR_BURST = 4;  // 0-based
inline constexpr int ERROR_FRAME = 1;
inline constexpr CallPlan LOCKED_CALL = {FIRST_CALL_AT, "group,src=2620301,dst=9,superframes=2,seed=31", 2620301};
inline constexpr CallPlan INTRUDER = {1.8, "group,src=2620302,dst=9,superframes=1,seed=32", 2620302};
// The same source twice: the first call loses its terminator; the second's sync frame
// comes more than 4 s after the first's last burst, so the seconds count is past by more than 2.
inline constexpr CallPlan UNTERMINATED = {FIRST_CALL_AT, "group,src=2620401,dst=9,superframes=1,noterm,seed=41", 2620401};
inline constexpr CallPlan AFTER_TIMEOUT = {6.1, "group,src=2620401,dst=9,superframes=1,sync,seed=42", 2620401};
// The repeater's first call after the daemon starts, numbered from 0 (as a
// repeater that numbers every call from 0), private, with a repeated header.
inline constexpr CallPlan FIRST_FROM_ZERO = {FIRST_CALL_AT, "private,src=2620501,dst=2620502,superframes=1,headers=2,pn=0,seed=51", 2620501};
// Master calls whose counters wrap with 0 left out: in 16 bits (65529 ..
// 65535, 1, ..) and in byte 4 alone (249 .. 255, 1, .., byte 5 zero). After
// burst 9 it is sent again (a repeat), after burst 10 burst 7 again (three behind).
inline constexpr CallPlan WRAP_16_BITS = {2.5, "group,src=2620601,dst=9,superframes=2,pn=65529,skip0,again=9/9,again=10/7,seed=61", 2620601};
inline constexpr CallPlan WRAP_BYTE_4 = {4.5, "private,src=2620602,dst=2620603,superframes=2,pn=249,pn8,skip0,again=9/9,again=10/7,seed=62", 2620602};

// Position reports in the "Auto Time+Dist" layout. The daemon counts itself
// logged out at the master until its login, which needs the repeater's first
// keep-alive reply, 5 s after the registration on the daemon's keep-alive grid,
// and then stays logged in while the master answers: one report right after the
// registration, one after the login.
struct ReportPlan {
    double at;  // seconds after the registration (logged out) or after go (logged in)
    uint32_t src, dst;
    const char* lat;  // 10 characters, the full stop the sixth
    const char* lon;  // 10 characters, the full stop the seventh
    int speed;
};
inline constexpr ReportPlan REPORT_LOGGED_OUT = {0.5, 2620131, 5057, "N5230.0450", "E01323.112", 12};
inline constexpr ReportPlan REPORT_LOGGED_IN = {3.5, 2620132, 5058, "N4807.1234", "E01131.234", 427};
// Five digits: the position packet shows it with a leading zero.
inline constexpr uint32_t REPORTING_REPEATER_ID = 26201;

// Both timeslots (Timeslots=1,2): a call on each slot each way, all four at
// once, and a position report on each slot while the master's calls go on.
inline constexpr CallPlan BOTH_MOTOROLA_TS1 = {5.5, "group,src=2620511,dst=1,superframes=3,ts=1,seed=51", 2620511};
inline constexpr CallPlan BOTH_MOTOROLA_TS2 = {5.5, "private,src=2620522,dst=2620599,superframes=3,ts=2,seed=52", 2620522};
// The master's calls start first and run long (272 packets) so that the p99
// of their spacing is a p99: one late wake-up of a loaded machine makes two
// gaps stray, which in 104 packets would already be the p99. The repeater's
// calls and the reports come while they run.
inline constexpr double BOTH_MASTER_CALL_AT = 0.5;
inline constexpr int BOTH_MASTER_SUPERFRAMES = 45;
inline constexpr CallPlan BOTH_MASTER_TS1 = {BOTH_MASTER_CALL_AT, "group,src=2620611,dst=1,superframes=45,ts=1,seed=61", 2620611};
inline constexpr CallPlan BOTH_MASTER_TS2 = {BOTH_MASTER_CALL_AT, "group,src=2620622,dst=9,superframes=45,ts=2,seed=62", 2620622};
inline constexpr ReportPlan BOTH_REPORT_TS1 = {7.5, 2620711, 5071, "N5230.0450", "E01323.112", 12};
inline constexpr ReportPlan BOTH_REPORT_TS2 = {7.5, 2620722, 5072, "N4807.1234", "E01131.234", 427};

// A master that counts in byte 4 alone from 250: one call through 0, one leaving 0 out.
inline constexpr CallPlan COUNTER_THROUGH_ZERO = {FIRST_CALL_AT, "group,src=2620901,dst=9,superframes=2,pn=250,pn8,seed=91", 2620901};
inline constexpr CallPlan COUNTER_LOST_ZERO = {3.5, "private,src=2620902,dst=2620903,superframes=2,pn=250,pn8,skip0,seed=92", 2620902};

// ColourCode=5 (the daemon's alone): a repeater call with a repeated header, a master call.
inline constexpr CallPlan COLOUR_MOTOROLA = {FIRST_CALL_AT, "group,src=2621001,dst=9,superframes=2,headers=2,seed=101", 2621001};
inline constexpr CallPlan COLOUR_MASTER = {FIRST_CALL_AT, "group,src=2621002,dst=9,superframes=1,seed=102", 2621002};

// MasterIP as a name in the daemon's own /etc/hosts, moved from SIM_IP to the
// second master at OTHER_PEER_IP once the first master's call after go is
// through; the first then falls silent, and speaks again (go2) once the second
// has the login. Each simulator plays one call after go and one after go2.
inline constexpr const char* MASTER_NAME = "master.corvane.test";
inline constexpr CallPlan MOVE_OLD_MASTER = {FIRST_CALL_AT, "group,src=2620801,dst=9,superframes=1,seed=81", 2620801};
inline constexpr CallPlan MOVE_REPEATER = {FIRST_CALL_AT, "group,src=2620802,dst=9,superframes=1,seed=82", 2620802};
// The second master's calls after go are a stranger's: the daemon looks the
// name up again only once the first master has not answered for 14 s of its
// own turns, so at least 13 s after go (load only delays that).
inline constexpr CallPlan MOVE_NEW_MASTER_EARLY = {2, "group,src=2620803,dst=9,superframes=1,seed=83", 2620803};
inline constexpr CallPlan MOVE_NEW_MASTER_SILENT = {5, "group,src=2620803,dst=9,superframes=1,seed=84", 2620803};
inline constexpr CallPlan MOVE_NEW_MASTER = {FIRST_CALL_AT, "group,src=2620803,dst=9,superframes=1,seed=85", 2620803};

// A call from the network over a path with jitter and loss: 20 superframes, 7.3 s.
inline constexpr CallPlan JITTER_CALL = {1, "group,src=2620927,dst=9,superframes=20,seed=27", 2620927};

// Talker alias both ways: the repeater sends its call as current firmware
// does (a stream a superframe, the alias LC in burst E and alias bytes in
// 6..11 of superframes 1, 3, 5), the master its call with the alias in the
// embedded LC of the same superframes; one after the other.
inline constexpr int ALIAS_SUPERFRAMES = 6;
inline constexpr CallPlan ALIAS_MOTOROLA = {FIRST_CALL_AT, "group,src=2621101,dst=91,superframes=6,seed=111", 2621101};
inline constexpr CallPlan ALIAS_MASTER = {5, "group,src=2621102,dst=92,superframes=6,seed=112", 2621102};
inline constexpr const char* ALIAS_OF_MOTOROLA = "DL1ABC Anna";
inline constexpr const char* ALIAS_OF_MASTER = "N0MJS J\u00f3n";

// Calls from the network in the shapes paths and other repeaters give them,
// one scenario each (tests/e2e/test_network_shapes.cpp). The stray terminator
// after burst 7 is numbered 16 behind it: 9 behind the call's header.
inline constexpr CallPlan OVERTAKEN_HEADER = {FIRST_CALL_AT, "group,src=2621101,dst=9,superframes=2,overtake=30,seed=111", 2621101};
inline constexpr CallPlan LOST_TERMINATOR = {FIRST_CALL_AT, "group,src=2621102,dst=9,superframes=2,noterm,seed=112", 2621102};
inline constexpr CallPlan STRAY_TERMINATOR = {FIRST_CALL_AT, "group,src=2621103,dst=9,superframes=2,oldterm=7/16,seed=113", 2621103};
// The same stray queued in a place of its own: the rest of the call, its
// terminator too, comes 60 ms behind the call's grid.
inline constexpr CallPlan STRAY_QUEUED = {FIRST_CALL_AT, "group,src=2621105,dst=9,superframes=2,oldterm=7/16,oldterm-queued,seed=115", 2621105};
inline constexpr CallPlan OTHER_REPEATER_SHAPE = {FIRST_CALL_AT, "group,src=2621104,dst=9,superframes=3,wakeup,seed=114", 2621104};
// A call's frames stop: the daemon's own terminator, and its 2 s timeout, come within this.
inline constexpr double AFTER_LOST_TERMINATOR = 2.5;

const std::vector<ScenarioSpec>& all_scenarios();

}  // namespace corvane::e2e
