// SPDX-License-Identifier: GPL-2.0-or-later
#include "scenarios.hpp"

#include <cstdio>
#include <string>

#include "expected.hpp"
#include "netns_pair.hpp"

namespace corvane::e2e {

namespace {

std::string at(const char* event, double t, const char* action) {
    return std::string(event) + "+" + number_arg(t) + ":" + action;
}

// Each call after go (or another event).
std::vector<std::string> calls(std::initializer_list<CallPlan> plans, const char* event = "go") {
    std::vector<std::string> args;
    for (const CallPlan& p : plans) args.insert(args.end(), {"--at", at(event, p.at, (std::string("call=") + p.options).c_str())});
    return args;
}

// Each report `event`+at ("go" or "registered").
std::vector<std::string> reports(const char* event, std::initializer_list<ReportPlan> plans, int ts = 2) {
    std::vector<std::string> args;
    for (const ReportPlan& p : plans) {
        char options[160];
        std::snprintf(options, sizeof options, "position=auto-time-dist,src=%u,dst=%u,lat=%s,lon=%s,speed=%d,ts=%d",
                      p.src, p.dst, p.lat, p.lon, p.speed, ts);
        args.insert(args.end(), {"--at", at(event, p.at, options)});
    }
    return args;
}

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The n-th call a simulator has finished sending, and the time its last packets need.
Mark calls_sent(Who who, int n) {
    if (who == Who::repeater) return {who, "# call " + std::to_string(n) + " sent:", 1, IN_FLIGHT};
    return {who, "# call sent:", n, IN_FLIGHT};
}

// The first call a simulator has finished sending after its go2.
Mark call_sent_after_go2(Who who) { return {who, " sent: ", 1, IN_FLIGHT, "# event go2 at"}; }

std::string hosts_naming(const char* address) {
    return std::string("127.0.0.1 localhost\n") + address + " " + MASTER_NAME + "\n";
}

// The simulators' configuration with MasterIP the name.
std::string config_naming_the_master() {
    std::string text = config_text();
    const std::string from = std::string("MasterIP=") + SIM_IP + "\n";
    text.replace(text.find(from), from.size(), std::string("MasterIP=") + MASTER_NAME + "\n");
    return text;
}

const Mark kSecondMasterLogin{Who::master2, "login or keep-alive"};

}  // namespace

const std::vector<ScenarioSpec>& all_scenarios() {
    static const std::vector<ScenarioSpec> list = {
        // Everything answers; a second peer sends a login and a keep-alive request.
        {.name = "HealthyLink",
         .repeater_args = {"--other-peer", std::string(OTHER_PEER_IP) + ":" + std::to_string(OTHER_PEER_PORT), "--at",
                           at("registered", PEER_LOGIN_AFTER_REGISTRATION, "peer-login"), "--at",
                           at("registered", PEER_KEEPALIVE_AFTER_REGISTRATION, "peer-keepalive")},
         .limit = SCENARIO_LIMIT,
         .end = {{Who::daemon, LOGIN_LINE, 1, HEALTHY_AFTER_LOGIN}}},
        // SIGTERM to the logged-in daemon while both simulators still listen.
        {.name = "CleanStop",
         .limit = SCENARIO_LIMIT,
         .end = {{Who::daemon, " Corvane stops on SIGTERM", 1, 2}},
         .stop_daemon = Mark{Who::daemon, LOGIN_LINE, 1, CLEAN_STOP_AFTER_LOGIN}},
        // The repeater hears but never answers: two keep-alive steps.
        {.name = "SilentRepeater",
         .repeater_args = {"--silent"},
         .limit = SCENARIO_LIMIT,
         .end = {{Who::repeater, "keep-alive request, peer " + std::to_string(BRIDGE_ID), 2, 1}}},
        // The peer-list reply names three peers: the daemon stops.
        {.name = "TooManyPeers", .repeater_args = {"--peers", "3"}, .limit = SCENARIO_LIMIT,
         .end = {{Who::daemon, "Program stopped.", 1, 0.5}}},
        // The repeater is off for the daemon's registration and first keep-alive step.
        {.name = "LateRepeater", .repeater_args = {"--late", "1"}, .limit = SCENARIO_LIMIT,
         .end = {{Who::daemon, LOGIN_LINE, 1, 1}}},
        // The repeater forgets the daemon after the first keep-alive reply; the daemon
        // notices only when its 20 s count-down has run out.
        {.name = "RestartedRepeater",
         .repeater_args = {"--at", at("go", RESTART_AFTER_GO, "restart")},
         .limit = SCENARIO_LIMIT,
         .end = {{Who::daemon, LOGIN_LINE, 1, 1, LOGGED_IN_AGAIN.since}},
         .go = {LOGGED_IN}},
        // Calls from Motorola radios: a group call with a repeated header, a private
        // call, and a timeslot-1 call that must not be bridged.
        {.name = "MotorolaToMaster",
         .repeater_args = calls({MOTOROLA_GROUP, MOTOROLA_PRIVATE, MOTOROLA_TS1}),
         .limit = SCENARIO_LIMIT,
         .end = {calls_sent(Who::repeater, 3)},
         .go = {LOGGED_IN}},
        // Calls from the network: a group call, a private call, one with a damaged vocoder frame.
        {.name = "MasterToMotorola",
         .master_args = calls({MASTER_GROUP, MASTER_PRIVATE, MASTER_ERRORS}),
         .limit = SCENARIO_LIMIT,
         .end = {calls_sent(Who::master, 3)},
         .go = {LOGGED_IN}},
        // A second source talks into a call.
        {.name = "MasterLockout",
         .master_args = calls({LOCKED_CALL, INTRUDER}),
         .limit = SCENARIO_LIMIT,
         .end = {calls_sent(Who::master, 2)},
         .go = {LOGGED_IN}},
        // A call whose terminator is lost, then the next call.
        {.name = "MasterTimeout",
         .master_args = calls({UNTERMINATED, AFTER_TIMEOUT}),
         .limit = SCENARIO_LIMIT,
         .end = {calls_sent(Who::master, 2)},
         .go = {LOGGED_IN}},
        // The repeater's first call numbered from 0; master calls whose packet numbers wrap.
        {.name = "FirstCallAndWraps",
         .repeater_args = calls({FIRST_FROM_ZERO}),
         .master_args = calls({WRAP_16_BITS, WRAP_BYTE_4}),
         .limit = SCENARIO_LIMIT,
         .end = {calls_sent(Who::repeater, 1), calls_sent(Who::master, 2)},
         .go = {LOGGED_IN}},
        // A position report before the login and one after it.
        {.name = "PositionReports",
         .repeater_args = join({reports("registered", {REPORT_LOGGED_OUT}), reports("go", {REPORT_LOGGED_IN}),
                                {"--id", std::to_string(REPORTING_REPEATER_ID)}}),
         .limit = SCENARIO_LIMIT,
         .end = {{Who::repeater, "# position report 2 sent:", 1, IN_FLIGHT}},
         .go = {LOGGED_IN}},
        // Both timeslots: four calls at once, then a position report on each slot.
        {.name = "BothTimeslots",
         .repeater_args = join({calls({BOTH_MOTOROLA_TS1, BOTH_MOTOROLA_TS2}), reports("go", {BOTH_REPORT_TS1}, 1),
                                reports("go", {BOTH_REPORT_TS2}, 2)}),
         .master_args = calls({BOTH_MASTER_TS1, BOTH_MASTER_TS2}),
         .limit = SCENARIO_LIMIT,
         .end = {calls_sent(Who::repeater, 2), calls_sent(Who::master, 2),
                 {Who::repeater, "# position report 2 sent:", 1, IN_FLIGHT}},
         .go = {LOGGED_IN},
         .timeslots = "1,2"},
        // A master counting in byte 4 alone: across 0, and with its 0 lost.
        {.name = "MasterCounter",
         .master_args = calls({COUNTER_THROUGH_ZERO, COUNTER_LOST_ZERO}),
         .limit = SCENARIO_LIMIT,
         .end = {calls_sent(Who::master, 2)},
         .go = {LOGGED_IN}},
        // ColourCode=5 in the daemon's configuration: a call each way.
        {.name = "ColourCodeFive",
         .repeater_args = calls({COLOUR_MOTOROLA}),
         .master_args = calls({COLOUR_MASTER}),
         .limit = SCENARIO_LIMIT,
         .end = {calls_sent(Who::repeater, 1), calls_sent(Who::master, 1)},
         .go = {LOGGED_IN},
         .daemon_config = config_text() + "ColourCode=5\n"},
        // MasterIP a name that moves to a second master while the first falls silent.
        {.name = "MasterName",
         .repeater_args = join({calls({MOVE_REPEATER}), calls({MOVE_REPEATER}, "go2")}),
         .master_args = join({calls({MOVE_OLD_MASTER}), calls({MOVE_OLD_MASTER}, "go2")}),
         .limit = SCENARIO_LIMIT,
         .end = {call_sent_after_go2(Who::repeater), call_sent_after_go2(Who::master),
                 call_sent_after_go2(Who::master2),
                 // The identification the login starts, at the new master.
                 {Who::master2, "RDAC acknowledgement", 1, 1}},
         .go = {LOGGED_IN, kSecondMasterLogin},
         .daemon_config = config_naming_the_master(),
         .hosts = hosts_naming(SIM_IP),
         .master2_args = join({calls({MOVE_NEW_MASTER_EARLY, MOVE_NEW_MASTER_SILENT}), calls({MOVE_NEW_MASTER}, "go2")}),
         .actions = {{.at = calls_sent(Who::master, 1), .kind = Action::Kind::write_hosts, .text = hosts_naming(OTHER_PEER_IP)},
                     {.at = calls_sent(Who::master, 1), .kind = Action::Kind::stop, .whom = Who::master},
                     {.at = kSecondMasterLogin, .kind = Action::Kind::resume, .whom = Who::master}}},
        // A call from the network over a bad path (0..150 ms of jitter, 3 % of
        // the bursts lost, fixed seed); the status board read at the end.
        {.name = "NetworkJitter",
         .master_args = join({{"--jitter", "150", "--loss", "0.03", "--loss-seed", "27"}, calls({JITTER_CALL})}),
         .limit = SCENARIO_LIMIT,
         // The repeater's line for the call: its terminator has left the daemon.
         .end = {{Who::repeater, "heard: group " + std::to_string(JITTER_CALL.src), 1, IN_FLIGHT}},
         .go = {LOGGED_IN},
         .status_paths = {"/status.json"}},
        // Talker alias both ways; the status board read at the end.
        {.name = "TalkerAlias",
         .repeater_args = join({{"--talker-alias", ALIAS_OF_MOTOROLA}, calls({ALIAS_MOTOROLA})}),
         .master_args = join({{"--talker-alias", ALIAS_OF_MASTER}, calls({ALIAS_MASTER})}),
         .limit = SCENARIO_LIMIT,
         .end = {calls_sent(Who::repeater, 1), {Who::repeater, "heard: group " + std::to_string(ALIAS_MASTER.src), 1, IN_FLIGHT}},
         .go = {LOGGED_IN},
         .status_paths = {"/status.json"}},
        // Calls from the network in other shapes, each with the daemon to itself.
        {.name = "NetworkHeaderOvertaken", .master_args = calls({OVERTAKEN_HEADER}), .limit = SCENARIO_LIMIT,
         .end = {calls_sent(Who::master, 1)}, .go = {LOGGED_IN}},
        {.name = "NetworkLostTerminator", .master_args = calls({LOST_TERMINATOR}), .limit = SCENARIO_LIMIT,
         .end = {{Who::master, "# call sent:", 1, AFTER_LOST_TERMINATOR}}, .go = {LOGGED_IN}},
        {.name = "NetworkStrayTerminator", .master_args = calls({STRAY_TERMINATOR}), .limit = SCENARIO_LIMIT,
         .end = {calls_sent(Who::master, 1)}, .go = {LOGGED_IN}},
        {.name = "NetworkLateTerminator", .master_args = calls({STRAY_QUEUED}), .limit = SCENARIO_LIMIT,
         .end = {calls_sent(Who::master, 1)}, .go = {LOGGED_IN}},
        {.name = "NetworkOtherRepeaterShape", .master_args = calls({OTHER_REPEATER_SHAPE}), .limit = SCENARIO_LIMIT,
         .end = {calls_sent(Who::master, 1)}, .go = {LOGGED_IN}},
    };
    return list;
}

}  // namespace corvane::e2e
