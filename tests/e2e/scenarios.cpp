// SPDX-License-Identifier: GPL-2.0-or-later
#include "scenarios.hpp"

#include <cstdio>
#include <string>

#include "expected.hpp"
#include "netns_pair.hpp"

namespace corvane::e2e {

namespace {

std::string at(double t, const char* action) { return number_arg(t) + ":" + action; }

std::vector<std::string> calls(std::initializer_list<CallPlan> plans) {
    std::vector<std::string> args;
    for (const CallPlan& p : plans) args.insert(args.end(), {"--at", at(p.at, (std::string("call=") + p.options).c_str())});
    return args;
}

std::vector<std::string> reports(std::initializer_list<ReportPlan> plans, int ts = 2) {
    std::vector<std::string> args;
    for (const ReportPlan& p : plans) {
        char options[160];
        std::snprintf(options, sizeof options, "position=auto-time-dist,src=%u,dst=%u,lat=%s,lon=%s,speed=%d,ts=%d",
                      p.src, p.dst, p.lat, p.lon, p.speed, ts);
        args.insert(args.end(), {"--at", at(p.at, options)});
    }
    return args;
}

}  // namespace

const std::vector<ScenarioSpec>& all_scenarios() {
    static const std::vector<ScenarioSpec> list = {
        // Everything answers; a second peer sends a login and a keep-alive request.
        // 39 s: past the login, two identification pairs, the time of a third, and
        // the 29 s after which an unanswered login would be repeated.
        {"HealthyLink",
         {"--other-peer", std::string(OTHER_PEER_IP) + ":" + std::to_string(OTHER_PEER_PORT), "--at",
          at(PEER_LOGIN_AT, "peer-login"), "--at", at(PEER_KEEPALIVE_AT, "peer-keepalive")},
         {},
         39},
        // SIGTERM to the logged-in daemon while both simulators still listen.
        {"CleanStop", {}, {}, 12, {}, {}, CLEAN_STOP_AT},
        // The repeater hears but never answers: two keep-alive steps.
        {"SilentRepeater", {"--silent"}, {}, 14},
        // The peer-list reply names three peers: the daemon stops.
        {"TooManyPeers", {"--peers", "3"}, {}, 20},
        // The repeater is off for the daemon's registration and first keep-alive step.
        {"LateRepeater", {"--delay", number_arg(LATE_BY)}, {}, 17},
        // The repeater forgets the daemon after the first keep-alive reply; the daemon
        // notices only when its 20 s count-down has run out.
        {"RestartedRepeater", {"--at", at(RESTART_AT, "restart")}, {}, 40},
        // Calls from Motorola radios: a group call with a repeated header, a private
        // call, and a timeslot-1 call that must not be bridged.
        {"MotorolaToMaster", calls({MOTOROLA_GROUP, MOTOROLA_PRIVATE, MOTOROLA_TS1}), {}, 15},
        // Calls from the network: a group call, a private call, one with a damaged vocoder frame.
        {"MasterToMotorola", {}, calls({MASTER_GROUP, MASTER_PRIVATE, MASTER_ERRORS}), 15},
        // A second source talks into a call.
        {"MasterLockout", {}, calls({LOCKED_CALL, INTRUDER}), 12},
        // A call whose terminator is lost, then the next call.
        {"MasterTimeout", {}, calls({UNTERMINATED, AFTER_TIMEOUT}), 16},
        // The repeater's first call numbered from 0; master calls whose packet numbers wrap.
        {"FirstCallAndWraps", calls({FIRST_FROM_ZERO}), calls({WRAP_16_BITS, WRAP_BYTE_4}), 15},
        // A position report before the login and one after it.
        {"PositionReports",
         [] {
             std::vector<std::string> args = reports({REPORT_LOGGED_OUT, REPORT_LOGGED_IN});
             args.insert(args.end(), {"--id", std::to_string(REPORTING_REPEATER_ID)});
             return args;
         }(),
         {},
         14},
        // Both timeslots: four calls at once, then a position report on each slot.
        {"BothTimeslots",
         [] {
             std::vector<std::string> args = calls({BOTH_MOTOROLA_TS1, BOTH_MOTOROLA_TS2});
             for (const auto& a : {reports({BOTH_REPORT_TS1}, 1), reports({BOTH_REPORT_TS2}, 2)})
                 args.insert(args.end(), a.begin(), a.end());
             return args;
         }(),
         calls({BOTH_MASTER_TS1, BOTH_MASTER_TS2}),
         23,
         {},
         {},
         0,
         "1,2"},
    };
    return list;
}

}  // namespace corvane::e2e
