// SPDX-License-Identifier: GPL-2.0-or-later
// MasterIP as a host name, end to end: the daemon reads the name from its own
// /etc/hosts, logs in at that address; then the name moves to a second master
// simulator. Once the old master falls silent, the next login goes to the new
// address, the next call each way reaches the new master whole, and the old
// address is a stranger: its calls reach no one.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "e2e_suite.hpp"
#include "netns_pair.hpp"
#include "record_queries.hpp"
#include "voice_record.hpp"

namespace corvane::e2e {
namespace {

using MasterName = ScenarioTest;

constexpr uint32_t kOldMasterSrc = MOVE_OLD_MASTER.src, kRepeaterSrc = MOVE_REPEATER.src,
                   kNewMasterSrc = MOVE_NEW_MASTER.src;
const std::string kName = MASTER_NAME;

// When the second master had the login; the first master continued (the third action).
double login_b(const ScenarioRecord& r) { return line_time(r.master2, "login or keep-alive"); }
double resumed(const ScenarioRecord& r) { return r.action_at.size() > 2 ? r.action_at[2] : NEVER; }

std::vector<std::string> daemon_lines_with(const ScenarioRecord& r, const std::string& text) {
    std::vector<std::string> out;
    for (const TimedLine& l : r.daemon)
        if (l.text.find(text) != std::string::npos) out.push_back(without_colour(l.text));
    return out;
}

TEST_F(MasterName, TheNameIsLookedUpAndFollowedToItsNewAddress) {
    const ScenarioRecord& r = run();
    const std::vector<std::string> is = daemon_lines_with(r, std::string("Master ") + kName + " is ");
    EXPECT_EQ(is, (std::vector<std::string>{std::string("Master ") + kName + " is " + SIM_IP,
                                            std::string("Master ") + kName + " is " + OTHER_PEER_IP}));
    std::vector<std::string> logins;
    for (const std::string& l : daemon_lines_with(r, "Sende Anmeldung an DMR Master  IP:"))
        logins.push_back(l.substr(l.find("IP:") + 3));
    ASSERT_GE(logins.size(), 2u);
    EXPECT_EQ(logins.front(), SIM_IP);
    EXPECT_EQ(logins.back(), OTHER_PEER_IP);
    // The log of the move, for the record.
    for (const TimedLine& l : r.daemon)
        if (l.text.find(std::string("Master ") + kName) == 0 || l.text.find("Sende Anmeldung") != std::string::npos)
            std::printf("[ log      ] %8.3f %s\n", l.t, without_colour(l.text).c_str());
    // Login, keep-alives and identification reach the new master.
    const auto& at_b = r.at_master2;
    EXPECT_FALSE(received_of_length(at_b, 1).empty());
    EXPECT_FALSE(received_of_length(at_b, 225).empty()) << "the RDAC pair follows the login";
    EXPECT_FALSE(received_of_length(at_b, 71).empty());
    // Until the lookup before that login the silent old master was still the
    // address (its queue shows what went there); the repeater's next call after
    // the login went to the new one alone.
    const PlayedCall up = call_after(r.repeater, login_b(r));
    ASSERT_GT(up.sent, 0);
    for (const MasterVoiceFrame& f : with_source(master_frames(r.at_master, true), kRepeaterSrc))
        EXPECT_FALSE(up.holds(f.packet)) << "packet " << f.packet << " of the call after the move at the old master";
}

TEST_F(MasterName, TheNextCallEachWayReachesTheNewMasterWhole) {
    const ScenarioRecord& r = run();
    // Repeater to master: every packet of the call, as the new master decoded it.
    const PlayedCall up = call_after(r.repeater, login_b(r));
    ASSERT_GT(up.sent, 0);
    std::set<uint16_t> got;
    for (const MasterVoiceFrame& f : with_source(master_frames(r.at_master2, true), kRepeaterSrc))
        if (up.holds(f.packet)) got.insert(f.packet);
    EXPECT_EQ(static_cast<int>(got.size()), up.frames()) << "packets " << up.first << ".." << up.last;
    // Master to repeater.
    const PlayedCall down = call_after(r.master2, login_b(r));
    ASSERT_GT(down.sent, 0);
    std::set<uint16_t> heard;
    for (const MotVoicePacket& p : with_source(motorola_voice(r.at_repeater, true), kNewMasterSrc))
        if (down.holds(p.packet)) heard.insert(p.packet);
    EXPECT_EQ(static_cast<int>(heard.size()), down.frames()) << "frames " << down.first << ".." << down.last;
}

TEST_F(MasterName, DatagramsFromAnAddressThatIsNotTheMastersAreIgnored) {
    const ScenarioRecord& r = run();
    const auto at_repeater = motorola_voice(r.at_repeater, true);
    // The old master's calls reached the repeater while it was the master, never after.
    EXPECT_FALSE(with_source(at_repeater, kOldMasterSrc).empty());
    const PlayedCall late = call_after(r.master, resumed(r));
    ASSERT_GT(late.sent, 0) << "the old master did speak again";
    for (const MotVoicePacket& p : with_source(at_repeater, kOldMasterSrc))
        EXPECT_LT(p.d->t, resumed(r)) << "packet " << p.packet;
    // The new master's calls were strangers' until the daemon took its address.
    const double switched = line_time(r.daemon, "Master " + kName + " is " + OTHER_PEER_IP);
    ASSERT_LT(switched, NEVER);
    ASSERT_LT(call_after(r.master2, -1).sent, switched) << "the new master spoke before the switch";
    for (const MotVoicePacket& p : with_source(at_repeater, kNewMasterSrc))
        EXPECT_GT(p.d->t, switched - 0.5) << "packet " << p.packet;
}

}  // namespace
}  // namespace corvane::e2e
