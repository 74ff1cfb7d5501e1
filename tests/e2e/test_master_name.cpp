// SPDX-License-Identifier: GPL-2.0-or-later
// MasterIP as a host name, end to end: the daemon reads the name from its own
// /etc/hosts, logs in at that address; then the name moves to a second master
// simulator. Once the old master falls silent, the next login goes to the new
// address, the next call each way reaches the new master whole, and the old
// address is a stranger: its calls reach no one.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <set>
#include <string>

#include "expected.hpp"
#include "live_run.hpp"
#include "record_queries.hpp"
#include "voice_record.hpp"

namespace corvane::e2e {
namespace {

constexpr const char* kName = "master.corvane.test";
constexpr uint32_t kOldMasterSrc = 2620801, kRepeaterSrc = 2620802, kNewMasterSrc = 2620803;
constexpr double kWait = 60;  // generous: the login cycle alone is up to 30 s

std::string hosts_with(const char* address) {
    return std::string("127.0.0.1 localhost\n") + address + " " + kName + "\n";
}

std::string daemon_config() {
    std::string text = config_text();
    const std::string from = std::string("MasterIP=") + SIM_IP + "\n";
    text.replace(text.find(from), from.size(), std::string("MasterIP=") + kName + "\n");
    return text;
}

// Calls keep going every 4 s each way for the whole run, so that whenever the
// move happens there is a next call to look at.
std::vector<std::string> calls(uint32_t src, int seed, const char* first) {
    return {"--at", std::string(first) + "+4x40:call=group,src=" + std::to_string(src) +
                        ",dst=9,superframes=1,seed=" + std::to_string(seed)};
}

void play(LiveRun& run, LiveResult& r) {
    run.write_hosts(hosts_with(SIM_IP));
    std::vector<std::string> a = calls(kOldMasterSrc, 81, "3");
    a.insert(a.begin(), {"--bind", SIM_IP});
    if (!run.start_sim("master-a", "master", a) || !run.start_sim("repeater", "repeater", calls(kRepeaterSrc, 82, "5")) ||
        !run.start_daemon())
        return;
    if (run.wait_for("daemon", std::string("Master ") + kName + " is " + SIM_IP, 15) < 0) return;
    if ((r.marks["login_a"] = run.wait_for("master-a", "login or keep-alive", kWait)) < 0) return;

    // The name moves; the old master falls silent (stopped, its socket kept).
    run.write_hosts(hosts_with(SECOND_MASTER_IP));
    std::vector<std::string> b = calls(kNewMasterSrc, 83, "3");
    b.insert(b.begin(), {"--bind", SECOND_MASTER_IP});
    if (!run.start_sim("master-b", "master", b)) return;
    run.signal("master-a", SIGSTOP);
    r.marks["moved"] = run.now();
    if ((r.marks["switched"] = run.wait_for("daemon", std::string("Master ") + kName + " is " + SECOND_MASTER_IP,
                                            kWait)) < 0)
        return;
    if ((r.marks["login_b"] = run.wait_for("master-b", "login or keep-alive", kWait)) < 0) return;
    // The old master speaks again, from the old address.
    run.signal("master-a", SIGCONT);
    r.marks["resumed"] = run.now();
    const double login_b = r.marks["login_b"];
    // The next call each way after the login, to its end, and one of the old master's.
    if (run.wait_for("repeater", " sent: ", kWait, run.wait_for("repeater", " starts: ", kWait, login_b)) < 0) return;
    if (run.wait_for("master-b", "call sent: ", kWait, run.wait_for("master-b", "call starts: ", kWait, login_b)) < 0)
        return;
    if (run.wait_for("master-a", "call sent: ", kWait, run.wait_for("master-a", "call starts: ", kWait, r.marks["resumed"])) < 0)
        return;
    // The identification follows the login by 6 s, which the calls above need not outlast.
    if (run.wait_for("master-b", "RDAC acknowledgement", kWait, login_b) < 0) return;
    run.settle(1);
}

const bool registered = add_live_plan({"MasterName", daemon_config(), 150, play});

using MasterName = LiveRunTest;

std::vector<std::string> daemon_lines_with(const LiveResult& r, const std::string& text) {
    std::vector<std::string> out;
    for (const TimedLine& l : r.of("daemon"))
        if (l.text.find(text) != std::string::npos) out.push_back(without_colour(l.text));
    return out;
}

TEST_F(MasterName, TheNameIsLookedUpAndFollowedToItsNewAddress) {
    const LiveResult& r = result();
    const std::vector<std::string> is = daemon_lines_with(r, std::string("Master ") + kName + " is ");
    EXPECT_EQ(is, (std::vector<std::string>{std::string("Master ") + kName + " is " + SIM_IP,
                                            std::string("Master ") + kName + " is " + SECOND_MASTER_IP}));
    std::vector<std::string> logins;
    for (const std::string& l : daemon_lines_with(r, "Sende Anmeldung an DMR Master  IP:"))
        logins.push_back(l.substr(l.find("IP:") + 3));
    ASSERT_GE(logins.size(), 2u);
    EXPECT_EQ(logins.front(), SIM_IP);
    EXPECT_EQ(logins.back(), SECOND_MASTER_IP);
    // The log of the move, for the record.
    for (const TimedLine& l : r.of("daemon"))
        if (l.text.find(std::string("Master ") + kName) == 0 || l.text.find("Sende Anmeldung") != std::string::npos)
            std::printf("[ log      ] %8.3f %s\n", l.t, without_colour(l.text).c_str());
    // Login, keep-alives and identification reach the new master.
    const auto at_b = r.datagrams("master-b");
    EXPECT_FALSE(received_of_length(at_b, 1).empty());
    EXPECT_FALSE(received_of_length(at_b, 225).empty()) << "the RDAC pair follows the login";
    EXPECT_FALSE(received_of_length(at_b, 71).empty());
    // Until the lookup before that login the silent old master was still the
    // address (its queue shows what went there); the repeater's next call after
    // the login went to the new one alone.
    const PlayedCall up = call_after(r.of("repeater"), r.mark("login_b"));
    for (const MasterVoiceFrame& f : with_source(master_frames(r.datagrams("master-a"), true), kRepeaterSrc))
        EXPECT_GT(static_cast<uint16_t>(f.packet - up.first), static_cast<uint16_t>(up.last - up.first))
            << "packet " << f.packet << " of the call after the move at the old master";
}

TEST_F(MasterName, TheNextCallEachWayReachesTheNewMasterWhole) {
    const LiveResult& r = result();
    const double login_b = r.mark("login_b");
    // Repeater to master: every packet of the call, as the new master decoded it.
    const PlayedCall up = call_after(r.of("repeater"), login_b);
    ASSERT_GT(up.sent, 0);
    std::set<uint16_t> got;
    for (const MasterVoiceFrame& f : with_source(master_frames(r.datagrams("master-b"), true), kRepeaterSrc))
        if (static_cast<uint16_t>(f.packet - up.first) <= static_cast<uint16_t>(up.last - up.first)) got.insert(f.packet);
    EXPECT_EQ(static_cast<int>(got.size()), up.frames()) << "packets " << up.first << ".." << up.last;
    // Master to repeater.
    const PlayedCall down = call_after(r.of("master-b"), login_b);
    ASSERT_GT(down.sent, 0);
    std::set<uint16_t> heard;
    for (const MotVoicePacket& p : with_source(motorola_voice(r.datagrams("repeater"), true), kNewMasterSrc))
        if (static_cast<uint16_t>(p.packet - down.first) <= static_cast<uint16_t>(down.last - down.first))
            heard.insert(p.packet);
    EXPECT_EQ(static_cast<int>(heard.size()), down.frames()) << "frames " << down.first << ".." << down.last;
}

TEST_F(MasterName, DatagramsFromAnAddressThatIsNotTheMastersAreIgnored) {
    const LiveResult& r = result();
    const auto at_repeater = motorola_voice(r.datagrams("repeater"), true);
    // The old master's calls reached the repeater while it was the master, never after.
    EXPECT_FALSE(with_source(at_repeater, kOldMasterSrc).empty());
    const PlayedCall late = call_after(r.of("master-a"), r.mark("resumed"));
    ASSERT_GT(late.sent, 0) << "the old master did speak again";
    for (const MotVoicePacket& p : with_source(at_repeater, kOldMasterSrc))
        EXPECT_LT(p.d->t, r.mark("resumed")) << "packet " << p.packet;
    // The new master's calls were strangers' until the daemon took its address.
    for (const MotVoicePacket& p : with_source(at_repeater, kNewMasterSrc))
        EXPECT_GT(p.d->t, r.mark("switched") - 0.5) << "packet " << p.packet;
}

}  // namespace
}  // namespace corvane::e2e
