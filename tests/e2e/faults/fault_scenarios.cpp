// SPDX-License-Identifier: GPL-2.0-or-later
// The scenario list of the fault executable (the quick end-to-end suite has its own).
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fault_plans.hpp"
#include "record_queries.hpp"
#include "scenarios.hpp"

namespace corvane::e2e {

namespace {

// A call `t` seconds after the go signal `go` ("go" or "go2").
std::vector<std::string> call_at(double t, const char* options, const char* go = "go") {
    return {"--at", std::string(go) + "+" + number_arg(t) + ":call=" + options};
}

std::vector<std::string> restart_at(double t) { return {"--at", "go+" + number_arg(t) + ":restart"}; }

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// "go+T+PxN:call=..."
std::vector<std::string> calls_every(double from, double every, int n, const char* options) {
    return {"--at", "go+" + number_arg(from) + "+" + number_arg(every) + "x" + std::to_string(n) + ":call=" + options};
}

// The count-th call from `src` (group, to 9, on timeslot 2) a simulator has finished sending.
Mark call_sent(Who who, uint32_t src, int count = 1) {
    return {who, "sent: group " + std::to_string(src) + " -> 9, ts2,", count, IN_FLIGHT};
}

// The master, back from its restart, has acknowledged the daemon's identification.
const Mark kMasterKnowsDaemonAgain{Who::master, "RDAC acknowledgement", 1, 0, "# restarted:"};
const Mark kMasterAnswersAgain{Who::master, "keep-alive answer", 1, 0, "# restarted:"};

// The twin of a scenario on both timeslots: each call step again on timeslot 1, at the same time.
ScenarioSpec on_both_slots(const ScenarioSpec& s) {
    ScenarioSpec twin = s;
    twin.name += BOTH_SLOTS_SUFFIX;
    twin.timeslots = "1,2";
    for (auto* args : {&twin.repeater_args, &twin.master_args}) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < args->size(); ++i) {
            out.push_back((*args)[i]);
            const std::string& a = (*args)[i];
            if (i > 0 && (*args)[i - 1] == "--at" && a.find(":call=") != std::string::npos) out.insert(out.end(), {"--at", a + ",ts=1"});
        }
        *args = out;
    }
    return twin;
}

int soak_calls() { return static_cast<int>(std::floor((soak_seconds() - 1.4 - 1.3) / SOAK_EVERY)) + 1; }

}  // namespace

bool faults_full() {
    const char* full = std::getenv("CORVANE_FAULTS_FULL");
    return full != nullptr && std::strcmp(full, "1") == 0;
}
double flood_seconds() { return faults_full() ? 30 : 20; }
double soak_seconds() { return faults_full() ? 600 : 48; }
int loss_rounds() { return faults_full() ? 40 : 4; }
double heavy_flood_rate() {
    const char* rate = std::getenv("CORVANE_FLOOD_RATE");
    const double r = rate != nullptr ? std::atof(rate) : 0;
    return r > 0 ? r : HEAVY_FLOOD_RATE;
}

const std::vector<ScenarioSpec>& all_scenarios() {
    static const std::vector<ScenarioSpec> list = [] {
        const double flood_end = FLOOD_FROM + flood_seconds();
        const double after_flood = flood_end + SETTLE;
        const double soak_end = SOAK_FROM + soak_seconds();
        std::vector<ScenarioSpec> l;
        // The master goes away in the middle of a call each way and stays away past
        // the daemon's count-down; calls each way once it knows the daemon again.
        auto restart = [&](const char* name, bool master, double at, double down, const Mark& back) {
            std::vector<std::string> rest = join({restart_at(at), {"--down", number_arg(down)}});
            ScenarioSpec s{.name = name,
                           .repeater_args = join({call_at(CALL_AT, MOT_CALL), call_at(CALL_AFTER_RECOVERY, MOT_CALL_2, "go2")}),
                           .master_args = join({call_at(CALL_AT, MASTER_CALL),
                                                call_at(CALL_AFTER_RECOVERY + 0.5, MASTER_CALL_2, "go2")}),
                           .limit = SCENARIO_LIMIT,
                           .end = {call_sent(Who::repeater, MOT_SRC_2), call_sent(Who::master, MASTER_SRC_2)},
                           .go = {LOGGED_IN, back}};
            std::vector<std::string>& args = master ? s.master_args : s.repeater_args;
            args.insert(args.end(), rest.begin(), rest.end());
            l.push_back(s);
        };
        restart("MasterRestartDuringCall", true, RESTART_IN_CALL_AT, MASTER_DOWN, kMasterKnowsDaemonAgain);
        // The same once the calls are over.
        restart("MasterRestartAfterCall", true, RESTART_AFTER_CALL_AT, MASTER_DOWN, kMasterKnowsDaemonAgain);
        // A restart shorter than the count-down, after the calls.
        restart("MasterBlip", true, RESTART_AFTER_CALL_AT, MASTER_BLIP, kMasterAnswersAgain);
        // The repeater reboots in the middle of a call each way.
        restart("RepeaterRestartDuringCall", false, RESTART_IN_CALL_AT, REPEATER_DOWN, LOGGED_IN_AGAIN);
        // A tenth of the bursts lost and a twentieth sent twice, each way, seeded.
        l.push_back({.name = "Loss",
                     .repeater_args = join({calls_every(CALL_AT, LOSS_EVERY, loss_rounds(), MOT_CALL),
                                            {"--loss", number_arg(LOSS), "--dup", number_arg(DUPLICATES), "--loss-seed", "7"}}),
                     .master_args = join({calls_every(CALL_AT + 0.3, LOSS_EVERY, loss_rounds(), MASTER_CALL),
                                          {"--loss", number_arg(LOSS), "--dup", number_arg(DUPLICATES), "--loss-seed", "8"}}),
                     .limit = SCENARIO_LIMIT + LOSS_EVERY * loss_rounds(),
                     .end = {call_sent(Who::repeater, MOT_SRC, loss_rounds()), call_sent(Who::master, MASTER_SRC, loss_rounds())},
                     .go = {LOGGED_IN}});
        // Junk on every port at 2000 a second, then a call each way.
        l.push_back({.name = "JunkFlood",
                     .repeater_args = call_at(after_flood, MOT_CALL),
                     .master_args = call_at(after_flood + 0.5, MASTER_CALL),
                     .limit = SCENARIO_LIMIT + flood_seconds(),
                     .end = {call_sent(Who::repeater, MOT_SRC), call_sent(Who::master, MASTER_SRC),
                             {Who::go, "", 1, after_flood + 5}},  // past the last sample
                     .go = {LOGGED_IN},
                     .junk_args = {"--rate", number_arg(FLOOD_RATE), "--delay", number_arg(FLOOD_FROM), "--time",
                                   number_arg(flood_end), "--seed", "3"},
                     .sample_at = {FLOOD_FROM - 0.4, flood_end + 0.2, after_flood - 0.1, after_flood + 4.5}});
        // Calls each way while junk arrives: wrong trailers at the Motorola port, 100 a
        // second; every kind on every port at the heavy rate; wrong trailers from
        // RptrIP's own address at the heavy rate.
        auto calls_under = [&](const char* name, std::vector<std::string> junk, double rate, const char* seed) {
            l.push_back({.name = name,
                         .repeater_args = join({call_at(CALL_AT, MOT_CALL), call_at(CALL_AT + 3, MOT_CALL_2)}),
                         .master_args = join({call_at(CALL_AT + 0.5, MASTER_CALL), call_at(CALL_AT + 3.5, MASTER_CALL_2)}),
                         .limit = SCENARIO_LIMIT,
                         .end = {call_sent(Who::repeater, MOT_SRC_2), call_sent(Who::master, MASTER_SRC_2),
                                 {Who::go, "", 1, CALL_FLOOD_END + 0.5}},
                         .go = {LOGGED_IN},
                         .junk_args = join({junk, {"--rate", number_arg(rate), "--delay", number_arg(FLOOD_FROM), "--time",
                                                   number_arg(CALL_FLOOD_END), "--seed", seed}}),
                         .sample_at = {FLOOD_FROM - 0.4, CALL_FLOOD_END - 0.5}});
        };
        calls_under("CallsUnderFlood", {"--kinds", "trailer,address", "--ports", "50000"}, CALL_FLOOD_RATE, "4");
        calls_under("CallsUnderHeavyFlood", {}, heavy_flood_rate(), "5");
        calls_under("CallsUnderRepeaterTrailerFlood", {"--kinds", "trailer", "--ports", "50000"}, heavy_flood_rate(), "6");
        // Back-to-back calls each way.
        {
            ScenarioSpec s{.name = "Soak",
                           .repeater_args = calls_every(SOAK_FROM, SOAK_EVERY, soak_calls(), MOT_CALL),
                           .master_args = calls_every(SOAK_FROM + 1.4, SOAK_EVERY, soak_calls(), MASTER_CALL),
                           .limit = SCENARIO_LIMIT + soak_seconds(),
                           .end = {call_sent(Who::repeater, MOT_SRC, soak_calls()), call_sent(Who::master, MASTER_SRC, soak_calls()),
                                   {Who::go, "", 1, soak_end + 1}},
                           .go = {LOGGED_IN}};
            for (double t = SOAK_FROM - 0.5; t < soak_end; t += faults_full() ? 60 : 12) s.sample_at.push_back(t);
            s.sample_at.push_back(soak_end + 0.5);
            l.push_back(s);
        }
        // Loss, floods and restarts again with both timeslots bridged, in the full form.
        if (faults_full()) {
            const std::size_t single = l.size();
            for (std::size_t i = 0; i < single; ++i)
                if (l[i].name != "Soak") l.push_back(on_both_slots(l[i]));
        }
        return l;
    }();
    return list;
}

}  // namespace corvane::e2e
