// SPDX-License-Identifier: GPL-2.0-or-later
// Faults and load through the real daemon: peers that restart, voice bursts
// lost or repeated, junk on every port, hours of calls compressed into a soak.
// Each call is checked packet by packet against what the sending simulator
// logged, with the daemon's packet-number rules applied to what was sent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e_suite.hpp"
#include "fault_plans.hpp"
#include "record_queries.hpp"
#include "voice_record.hpp"

namespace corvane::e2e {
namespace {

constexpr double kArrivalSlack = 1.5;   // after a window's end, frames may still be on the way
constexpr long kRssMarginKb = 512;      // page-ins of code and stacks the daemon had not touched yet
constexpr uint32_t kJunkSrcLow = 2620900, kJunkSrcHigh = 2620998;  // the junk's own calls

void report(const std::string& name, const std::string& value) {
    testing::Test::RecordProperty(name, value);
    std::printf("[ figure   ] %s: %s\n", name.c_str(), value.c_str());
}

bool in(const Datagram* d, double from, double to) { return d->t >= from && d->t < to; }

std::string numbers(const std::vector<uint16_t>& pns) {
    std::string s;
    for (uint16_t p : pns) s += std::to_string(p) + " ";
    return s;
}

struct Flow {
    int sent = 0;      // datagrams the simulator sent (repeats included)
    int expected = 0;  // of them, those the daemon must pass on
    int arrived = 0;
    int bursts_checked = 0;
    std::vector<std::pair<int, int>> ferr;  // master to Motorola: the skips the daemon must report
};

// The timeslots a scenario bridges.
std::vector<int> slots_of(const ScenarioRecord& r) { return r.timeslots == "1,2" ? std::vector<int>{1, 2} : std::vector<int>{2}; }

bool on_slot(uint8_t motorola_slot_byte, int slot) { return ((motorola_slot_byte & 0x20) != 0) == (slot == 2); }

// Motorola to master: every packet on `slot` the repeater sent in [from, to)
// reaches the master once, on that slot, in order (a repeat of the last number
// is dropped), and each burst carries the vocoder frames the repeater sent, without error.
Flow check_motorola_to_master(const ScenarioRecord& r, double from, double to, int slot = 2) {
    Flow f;
    std::vector<uint16_t> expected, got;
    std::map<uint16_t, std::array<uint64_t, 3>> vocoder;
    long last = -1;
    for (const MotVoicePacket& p : motorola_voice(r.at_repeater, false)) {
        if (!in(p.d, from, to) || !on_slot(p.slot, slot)) continue;
        ++f.sent;
        if (p.packet == last) continue;
        last = p.packet;
        expected.push_back(p.packet);
        if (p.kind == 10) vocoder[p.packet] = p.vocoder;
    }
    for (const MasterVoiceFrame& m : master_frames(r.at_master, true)) {
        if (!in(m.d, from, to + kArrivalSlack) || m.slot != slot) continue;
        got.push_back(m.packet);
        if (m.kind < 'A' || m.kind > 'F') continue;
        std::array<uint64_t, 3> decoded{};
        EXPECT_TRUE(printed_vocoder(m.d->what, decoded)) << m.d->what;
        EXPECT_EQ(decoded, vocoder[m.packet]) << "packet " << m.packet;
        EXPECT_NE(m.d->what.find("errors 0+0/0+0/0+0"), std::string::npos) << m.d->what;
        ++f.bursts_checked;
    }
    f.expected = static_cast<int>(expected.size());
    f.arrived = static_cast<int>(got.size());
    EXPECT_EQ(numbers(got), numbers(expected)) << "packet numbers at the master vs those sent";
    return f;
}

// Master to Motorola: the frames the master sent in [from, to), through the
// daemon's rules: a header sets the last number; a burst that repeats it or lies
// at most 16 behind it (modulo 65536) is dropped, one that skips is reported and
// sent; a terminator that is old by the same rule is not sent. Each burst arrives with the vocoder frames the master coded.
Flow check_master_to_motorola(const ScenarioRecord& r, double from, double to, int slot = 2) {
    Flow f;
    std::vector<uint16_t> expected, got;
    std::map<uint16_t, std::array<uint64_t, 3>> vocoder;
    std::set<uint16_t> stood_in;
    int old = 0;
    for (const MasterVoiceFrame& m : master_frames(r.at_master, false)) {
        if (!in(m.d, from, to) || m.slot != slot) continue;
        ++f.sent;
        const int pn = m.packet;
        if (m.kind == 'H') {
            old = pn;
        } else if (m.kind == 'T') {
            if (static_cast<uint16_t>(old - pn) <= 16) continue;
            old = pn;
        } else if (m.kind >= 'A' && m.kind <= 'F') {
            if (static_cast<uint16_t>(old - pn) <= 16) continue;
            if (pn != static_cast<uint16_t>(old + 1)) {
                f.ferr.push_back({old, pn});
                // The playout clock stands in for each number skipped.
                for (uint16_t n = static_cast<uint16_t>(old + 1); n != pn; ++n) {
                    expected.push_back(n);
                    stood_in.insert(n);
                }
            }
            old = pn;
            std::array<uint64_t, 3> sent{};
            EXPECT_TRUE(printed_vocoder(m.d->what, sent)) << m.d->what;
            vocoder[m.packet] = sent;
        } else {
            continue;
        }
        expected.push_back(m.packet);
    }
    for (const MotVoicePacket& p : motorola_voice(r.at_repeater, true)) {
        if (!in(p.d, from, to + kArrivalSlack) || !on_slot(p.slot, slot)) continue;
        got.push_back(p.packet);
        EXPECT_TRUE(p.d->trailer_ok()) << p.d->what;
        if (p.kind != 10) continue;
        if (stood_in.count(p.packet)) {
            EXPECT_EQ(p.bad, (std::array<uint8_t, 3>{1, 1, 1})) << "stand-in " << p.packet;
            continue;
        }
        EXPECT_EQ(p.vocoder, vocoder[p.packet]) << "packet " << p.packet;
        EXPECT_EQ(p.bad, (std::array<uint8_t, 3>{})) << "packet " << p.packet;
        ++f.bursts_checked;
    }
    f.expected = static_cast<int>(expected.size());
    f.arrived = static_cast<int>(got.size());
    EXPECT_EQ(numbers(got), numbers(expected)) << "packet numbers at the repeater vs those the daemon must send";
    return f;
}

// Both directions from `from` on, on every bridged slot: whole calls.
void expect_calls_bridged(const ScenarioRecord& r, double from, double to, const char* what) {
    for (int slot : slots_of(r)) {
        SCOPED_TRACE("timeslot " + std::to_string(slot));
        const Flow up = check_motorola_to_master(r, from, to, slot);
        const Flow down = check_master_to_motorola(r, from, to, slot);
        EXPECT_GT(up.expected, 0) << what << ": no Motorola call to check";
        EXPECT_GT(down.expected, 0) << what << ": no master call to check";
        EXPECT_TRUE(down.ferr.empty()) << what << ": the master sent its numbers without a gap";
        report(std::string(what) + (slot == 1 ? "_ts1" : "") + "_frames",
               std::to_string(up.arrived) + "/" + std::to_string(up.expected) + " Motorola->master, " +
                   std::to_string(down.arrived) + "/" + std::to_string(down.expected) + " master->Motorola");
    }
}

// The daemon's "Ferr: a b" lines of one slot (" TS1" at the end on timeslot 1).
std::vector<std::pair<int, int>> ferr_lines(const ScenarioRecord& r, int slot = 2) {
    std::vector<std::pair<int, int>> out;
    for (const TimedLine& l : r.daemon) {
        const std::string t = without_colour(l.text);
        int a = 0, b = 0;
        if (std::sscanf(t.c_str(), "Ferr: %d %d", &a, &b) != 2) continue;
        if ((t.find(" TS1") != std::string::npos) == (slot == 1)) out.push_back({a, b});
    }
    return out;
}

std::string pairs(const std::vector<std::pair<int, int>>& v) {
    std::string s;
    for (const auto& [a, b] : v) s += std::to_string(a) + ">" + std::to_string(b) + " ";
    return s;
}

void expect_daemon_ran_through(const ScenarioRecord& r) {
    EXPECT_FALSE(r.daemon_stopped_itself) << "the daemon ended by itself (status " << r.daemon_exit << ")";
    EXPECT_EQ(count_lines(r.daemon, "TOO MANY PEERS"), 0);
}

double login_after(const ScenarioRecord& r, double t) { return line_time(r.daemon, LOGIN_LINE, t); }

// The master after its restart: a login or keep-alive "A", answered, and an
// identification pair, acknowledged.
void expect_master_knows_daemon_again(const ScenarioRecord& r, double back) {
    EXPECT_LT(line_time(r.master, "keep-alive answer", back), NEVER) << "an \"A\" answered after the master came back";
    const double pair = line_time(r.master, "RDAC identification 2/2", back);
    EXPECT_LT(pair, NEVER) << "identified again after the restart";
    EXPECT_LT(line_time(r.master, "RDAC acknowledgement", pair), NEVER);
}

// The master restarted: the daemon logs in again once the answers stop, and the
// master, back, knows it again. `name` labels the figure.
void expect_relogin_after_master_restart(const ScenarioRecord& r, const std::string& name) {
    const double restart = line_time(r.master, "# restarted:");
    ASSERT_LT(restart, NEVER);
    const double relogin = login_after(r, restart);
    EXPECT_LT(relogin, NEVER) << "the daemon logs in again once the master's answers stop";
    report(name + "_relogin_after_s", std::to_string(relogin - restart));
    const double back = line_time(r.master, "# master up at", restart);
    ASSERT_LT(back, NEVER);
    expect_master_knows_daemon_again(r, back);
}

std::string kb(long v) { return std::to_string(v) + " kB"; }

void report_samples(const std::string& name, const ScenarioRecord& r) {
    std::string s;
    for (const ProcSample& p : r.samples) {
        char text[96];
        std::snprintf(text, sizeof text, "%.1fs %ld kB %d fds %ld ticks; ", p.t, p.rss_kb, p.fds, p.cpu_ticks);
        s += text;
    }
    report(name + "_proc_samples", s);
}

double cpu_share(const ProcSample& a, const ProcSample& b) {
    return static_cast<double>(b.cpu_ticks - a.cpu_ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / (b.t - a.t);
}

// The twins of the fault scenarios with both timeslots bridged; the full form runs them.
class BothSlotsTest : public ScenarioTest {
protected:
    void SetUp() override {
        if (!faults_full()) GTEST_SKIP() << "both-timeslot variants run in the full form (CORVANE_FAULTS_FULL=1)";
        ScenarioTest::SetUp();
    }
};

// --- restarts ---

void check_master_restart_during_call(const ScenarioRecord& r) {
    expect_daemon_ran_through(r);
    ASSERT_NO_FATAL_FAILURE(expect_relogin_after_master_restart(r, "master_restart_during_call"));
    EXPECT_GE(count_lines(r.master, "cut off by the restart"), 1) << "the restart fell into the master's call";
    // The call the master was sending ended without its terminator: the daemon times it out.
    EXPECT_LT(line_time(r.daemon, "SENDE TIMEOUT 1"), line_time(r.daemon, "SENDE EIN 2"));
    const double again = go_time(r, 1) + CALL_AFTER_RECOVERY;
    expect_calls_bridged(r, again - 0.5, again + 2.5, "master_restart_during_call");
}

using MasterRestartDuringCall = ScenarioTest;
TEST_F(MasterRestartDuringCall, DaemonLogsInAgainAndTheNextCallsBridge) { check_master_restart_during_call(run()); }
using MasterRestartDuringCallBothSlots = BothSlotsTest;
TEST_F(MasterRestartDuringCallBothSlots, DaemonLogsInAgainAndTheNextCallsBridge) { check_master_restart_during_call(run()); }

void check_master_restart_after_call(const ScenarioRecord& r) {
    expect_daemon_ran_through(r);
    expect_calls_bridged(r, go_time(r) + CALL_AT - 0.5, go_time(r) + RESTART_AFTER_CALL_AT, "master_restart_before");
    ASSERT_NO_FATAL_FAILURE(expect_relogin_after_master_restart(r, "master_restart_after_call"));
    EXPECT_EQ(count_lines(r.master, "cut off by the restart"), 0);
    const double again = go_time(r, 1) + CALL_AFTER_RECOVERY;
    expect_calls_bridged(r, again - 0.5, again + 2.5, "master_restart_after_call");
}

using MasterRestartAfterCall = ScenarioTest;
TEST_F(MasterRestartAfterCall, DaemonLogsInAgainAndTheNextCallsBridge) { check_master_restart_after_call(run()); }
using MasterRestartAfterCallBothSlots = BothSlotsTest;
TEST_F(MasterRestartAfterCallBothSlots, DaemonLogsInAgainAndTheNextCallsBridge) { check_master_restart_after_call(run()); }

// Back within the count-down: the keep-alive answers resume and the daemon,
// never having counted itself logged out, does not log in or identify again.
void check_master_blip(const ScenarioRecord& r) {
    expect_daemon_ran_through(r);
    const double restart = line_time(r.master, "# restarted:");
    ASSERT_LT(restart, NEVER);
    const double back = line_time(r.master, "# master up at", restart);
    EXPECT_LT(line_time(r.master, "keep-alive answer", back), NEVER);
    EXPECT_EQ(login_after(r, restart), NEVER);
    const double again = go_time(r, 1) + CALL_AFTER_RECOVERY;
    expect_calls_bridged(r, again - 0.5, again + 2.5, "master_blip");
}

using MasterBlip = ScenarioTest;
TEST_F(MasterBlip, KeepAlivesResumeAndTheNextCallsBridge) { check_master_blip(run()); }
using MasterBlipBothSlots = BothSlotsTest;
TEST_F(MasterBlipBothSlots, KeepAlivesResumeAndTheNextCallsBridge) { check_master_blip(run()); }

void check_repeater_restart_during_call(const ScenarioRecord& r) {
    expect_daemon_ran_through(r);
    const double restart = line_time(r.repeater, "# restarted:");
    ASSERT_LT(restart, NEVER);
    EXPECT_GE(count_lines(r.repeater, "cut off by the restart"), 1) << "the restart fell into the repeater's call";
    const std::vector<Datagram> registrations = after(received(r.at_repeater, 0x90), restart);
    ASSERT_FALSE(registrations.empty()) << "the daemon registers again";
    report("repeater_restart_registered_again_after_s", std::to_string(registrations.front().t - restart));
    EXPECT_LT(first_time(after(sent(r.at_repeater, 0x97), registrations.front().t)), NEVER) << "keep-alives answered";
    EXPECT_LT(login_after(r, registrations.front().t), NEVER) << "logged in at the master again";
    const double again = go_time(r, 1) + CALL_AFTER_RECOVERY;
    expect_calls_bridged(r, again - 0.5, again + 2.5, "repeater_restart");
}

using RepeaterRestartDuringCall = ScenarioTest;
TEST_F(RepeaterRestartDuringCall, LinkRecoversAndTheNextCallsBridge) { check_repeater_restart_during_call(run()); }
using RepeaterRestartDuringCallBothSlots = BothSlotsTest;
TEST_F(RepeaterRestartDuringCallBothSlots, LinkRecoversAndTheNextCallsBridge) { check_repeater_restart_during_call(run()); }

// --- loss ---

void check_loss(const ScenarioRecord& r) {
    expect_daemon_ran_through(r);
    const std::vector<int> slots = slots_of(r);
    const int rounds = loss_rounds() * static_cast<int>(slots.size());
    EXPECT_EQ(count_lines(r.master, "1 terminator,"), rounds) << "every Motorola call ends at the master";
    EXPECT_EQ(count_lines(r.repeater, "1 terminator,"), rounds) << "every master call ends at the repeater";
    const int up_lost = count_lines(r.repeater, "# loss:"), up_dup = count_lines(r.repeater, "# duplicate:");
    const int down_lost = count_lines(r.master, "# loss:"), down_dup = count_lines(r.master, "# duplicate:");
    EXPECT_GT(up_lost + down_lost, 0) << "the dice dropped nothing: the scenario tests nothing";
    EXPECT_GT(up_dup + down_dup, 0);
    for (int slot : slots) {
        SCOPED_TRACE("timeslot " + std::to_string(slot));
        const Flow up = check_motorola_to_master(r, 0, NEVER, slot);
        const Flow down = check_master_to_motorola(r, 0, NEVER, slot);
        EXPECT_EQ(pairs(ferr_lines(r, slot)), pairs(down.ferr)) << "one Ferr line per skip, with the numbers";
        const std::string tag = slot == 1 ? "_ts1" : "";
        char text[200];
        std::snprintf(text, sizeof text, "%d sent, %d expected, %d arrived (both slots: %d repeats, %d bursts lost)",
                      up.sent, up.expected, up.arrived, up_dup, up_lost);
        report("loss_motorola_to_master" + tag, text);
        std::snprintf(text, sizeof text, "%d sent, %d expected, %d arrived, %zu Ferr lines (both slots: %d repeats, %d bursts lost)",
                      down.sent, down.expected, down.arrived, ferr_lines(r, slot).size(), down_dup, down_lost);
        report("loss_master_to_motorola" + tag, text);
    }
}

using Loss = ScenarioTest;
TEST_F(Loss, CallsCompleteAndPacketNumbersAreHandledAsTheyCome) { check_loss(run()); }
using LossBothSlots = BothSlotsTest;
TEST_F(LossBothSlots, CallsCompleteAndPacketNumbersAreHandledAsTheyCome) { check_loss(run()); }

// --- junk ---

void expect_no_junk_call(const ScenarioRecord& r) {
    for (const MotVoicePacket& p : motorola_voice(r.at_repeater, true))
        EXPECT_FALSE(p.src >= kJunkSrcLow && p.src <= kJunkSrcHigh) << "a junk frame reached the repeater: " << p.d->what;
    for (const MasterVoiceFrame& m : master_frames(r.at_master, true))
        EXPECT_FALSE(m.src >= kJunkSrcLow && m.src <= kJunkSrcHigh) << "a junk packet reached the master: " << m.d->what;
}

unsigned long junk_sent(const ScenarioRecord& r) {
    for (const TimedLine& l : r.junk) {
        const std::size_t at = l.text.find("of flood: ");
        if (at != std::string::npos) return std::stoul(l.text.substr(at + 10));
    }
    return 0;
}

void check_junk_flood(const ScenarioRecord& r) {
    expect_daemon_ran_through(r);
    const double flood = flood_seconds();
    EXPECT_GE(static_cast<double>(junk_sent(r)), 0.95 * FLOOD_RATE * flood) << "the flood was sent as asked";
    ASSERT_EQ(r.samples.size(), 4u);
    for (const ProcSample& p : r.samples) ASSERT_TRUE(p.ok) << "sample at " << p.t;
    const ProcSample &before = r.samples[0], &end = r.samples[1], &last = r.samples[3];
    EXPECT_LE(last.rss_kb - before.rss_kb, kRssMarginKb) << kb(before.rss_kb) << " before, " << kb(last.rss_kb) << " after";
    EXPECT_EQ(last.fds, before.fds);
    report_samples("junk_flood", r);
    char text[160];
    std::snprintf(text, sizeof text, "%lu datagrams in %.0f s; VmRSS %ld kB before, %ld kB at its end, %ld kB after the calls; CPU %.1f %%",
                  junk_sent(r), flood, before.rss_kb, end.rss_kb, last.rss_kb, 100 * cpu_share(before, end));
    report("junk_flood", text);
    report("junk_flood_auth_notices", std::to_string(count_lines(r.daemon, "failed the authentication check")));
    expect_no_junk_call(r);
    const double calls = go_time(r) + FLOOD_FROM + flood + SETTLE;
    expect_calls_bridged(r, calls - 0.5, calls + 2.5, "after_junk_flood");
}

using JunkFlood = ScenarioTest;
TEST_F(JunkFlood, DaemonKeepsRunningInFlatMemoryAndBridgesTheNextCalls) { check_junk_flood(run()); }
using JunkFloodBothSlots = BothSlotsTest;
TEST_F(JunkFloodBothSlots, DaemonKeepsRunningInFlatMemoryAndBridgesTheNextCalls) { check_junk_flood(run()); }

// Calls each way inside a flood of `rate` a second: none of it passed on,
// every frame of every call arrives (sync and terminator included).
void expect_calls_whole_under_flood(const ScenarioRecord& r, double rate, const std::string& name) {
    expect_daemon_ran_through(r);
    EXPECT_GE(static_cast<double>(junk_sent(r)), 0.95 * rate * (CALL_FLOOD_END - FLOOD_FROM)) << "the flood was sent as asked";
    expect_no_junk_call(r);
    expect_calls_bridged(r, go_time(r) + CALL_AT - 0.5, go_time(r) + CALL_AT + 5, name.c_str());
    ASSERT_EQ(r.samples.size(), 2u);
    report_samples(name, r);
    char text[80];
    std::snprintf(text, sizeof text, "%.1f %% at %.0f datagrams a second", 100 * cpu_share(r.samples[0], r.samples[1]), rate);
    report(name + "_cpu", text);
}

using CallsUnderFlood = ScenarioTest;

// Wrong trailers from the repeater's own address must not move where the
// daemon sends: every packet of the master's calls reaches the repeater.
TEST_F(CallsUnderFlood, EveryFrameArrivesBothWays) {
    expect_calls_whole_under_flood(run(), CALL_FLOOD_RATE, "calls_under_flood");
}
using CallsUnderFloodBothSlots = BothSlotsTest;
TEST_F(CallsUnderFloodBothSlots, EveryFrameArrivesBothWays) {
    expect_calls_whole_under_flood(run(), CALL_FLOOD_RATE, "calls_under_flood");
}

using CallsUnderHeavyFlood = ScenarioTest;

// All four kinds on every port, RptrPort included: the link reader takes every
// queued datagram at each wake-up, so the calls' packets never wait behind junk.
TEST_F(CallsUnderHeavyFlood, EveryFrameArrivesBothWays) {
    expect_calls_whole_under_flood(run(), heavy_flood_rate(), "calls_under_heavy_flood");
}
using CallsUnderHeavyFloodBothSlots = BothSlotsTest;
TEST_F(CallsUnderHeavyFloodBothSlots, EveryFrameArrivesBothWays) {
    expect_calls_whole_under_flood(run(), heavy_flood_rate(), "calls_under_heavy_flood");
}

using CallsUnderRepeaterTrailerFlood = ScenarioTest;

TEST_F(CallsUnderRepeaterTrailerFlood, EveryFrameArrivesBothWays) {
    expect_calls_whole_under_flood(run(), heavy_flood_rate(), "calls_under_repeater_trailer_flood");
}
using CallsUnderRepeaterTrailerFloodBothSlots = BothSlotsTest;
TEST_F(CallsUnderRepeaterTrailerFloodBothSlots, EveryFrameArrivesBothWays) {
    expect_calls_whole_under_flood(run(), heavy_flood_rate(), "calls_under_repeater_trailer_flood");
}

// --- soak ---

using Soak = ScenarioTest;

TEST_F(Soak, EveryCallBridgedWithFlatMemoryAndDescriptors) {
    const ScenarioRecord& r = run();
    expect_daemon_ran_through(r);
    const Flow up = check_motorola_to_master(r, 0, NEVER);
    const Flow down = check_master_to_motorola(r, 0, NEVER);
    EXPECT_TRUE(down.ferr.empty());
    int mot_calls = 0;
    for (const TimedLine& l : r.repeater)
        if (l.text.find("# call ") != std::string::npos && l.text.find(" sent: ") != std::string::npos) ++mot_calls;
    const int whole_up = count_lines(r.master, "18 bursts (0 out of the A..F cycle), 1 terminator,");
    const int whole_down = count_lines(r.repeater, "18 bursts (0 out of the A..F cycle), 1 terminator,");
    const int master_calls = count_lines(r.master, "# call sent:");
    EXPECT_GT(mot_calls, 10);
    EXPECT_EQ(whole_up, mot_calls) << "every Motorola call arrives whole";
    EXPECT_EQ(whole_down, master_calls) << "every master call arrives whole";
    ASSERT_GE(r.samples.size(), 2u);
    for (const ProcSample& p : r.samples) ASSERT_TRUE(p.ok);
    const ProcSample &first = r.samples.front(), &last = r.samples.back();
    EXPECT_LE(last.rss_kb - first.rss_kb, kRssMarginKb) << kb(first.rss_kb) << " at the start, " << kb(last.rss_kb) << " at the end";
    for (const ProcSample& p : r.samples) EXPECT_EQ(p.fds, first.fds) << "at " << p.t << " s";
    report_samples("soak", r);
    char text[200];
    std::snprintf(text, sizeof text, "%d/%d Motorola calls and %d/%d master calls whole (%d and %d frames); VmRSS %ld -> %ld kB; CPU %.2f %%",
                  whole_up, mot_calls, whole_down, master_calls, up.arrived, down.arrived, first.rss_kb, last.rss_kb,
                  100 * cpu_share(first, last));
    report("soak", text);
}

}  // namespace
}  // namespace corvane::e2e
