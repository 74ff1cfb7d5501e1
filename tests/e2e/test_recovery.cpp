// SPDX-License-Identifier: GPL-2.0-or-later
// The link comes back without a restart of the daemon: a repeater that was not
// up at the daemon's start, and one that restarted and forgot the daemon.
#include <gtest/gtest.h>

#include "e2e_suite.hpp"
#include "expected.hpp"
#include "record_queries.hpp"

namespace corvane::e2e {
namespace {

constexpr double kLoginLatency = 1.3;

// After `t`: a registration is answered, a keep-alive reply follows, and the
// daemon logs in at the master within a second of it.
void expect_link_up_after(const ScenarioRecord& r, double t) {
    const std::vector<Datagram> registrations = after(received(r.at_repeater, 0x90), t);
    EXPECT_FALSE(registrations.empty()) << "no registration request after " << t << " s";
    if (registrations.empty()) return;
    const double registered = registrations.front().t;
    EXPECT_LT(first_time(after(sent(r.at_repeater, 0x91), registered)), NEVER) << "registration answered";
    EXPECT_LT(first_time(after(received(r.at_repeater, 0x92), registered)), NEVER) << "peer list asked for";
    const double reply = first_time(after(sent(r.at_repeater, 0x97), registered));
    EXPECT_LT(reply, NEVER) << "keep-alive replies resumed";
    const double login = first_time(after(received_of_length(r.at_master, 1), reply));
    EXPECT_LE(login - reply, kLoginLatency) << "login after the resumed keep-alive reply";
    EXPECT_LT(line_time(r.daemon, LOGIN_LINE, reply), NEVER);
}

void expect_only_valid_trailers(const ScenarioRecord& r) {
    for (const Datagram& d : r.at_repeater) EXPECT_TRUE(!d.rx || d.trailer_ok()) << d.what;
    EXPECT_EQ(r.repeater_exit, 0);
}

using LateRepeater = ScenarioTest;

TEST_F(LateRepeater, IsRegisteredAtTheNextKeepAliveStepAndTheLoginFollows) {
    const ScenarioRecord& r = run();
    const double up = line_time(r.repeater, "# repeater up at");
    ASSERT_LT(up, NEVER);
    const std::vector<Datagram> heard = received(r.at_repeater, 0x90);
    ASSERT_FALSE(heard.empty());
    EXPECT_LE(heard.front().t - up, 6.0) << "the next keep-alive step registers again";
    EXPECT_EQ(heard.size(), 1u) << "no registration once the link is up";
    ASSERT_GE(r.at_repeater.size(), 3u);
    EXPECT_EQ(r.at_repeater[0].opcode(), 0x90) << "registration first";
    EXPECT_GE(first_time(r.at_master), first_time(sent(r.at_repeater, 0x97)))
        << "nothing to the master before the repeater is alive";
    expect_link_up_after(r, up);
    expect_only_valid_trailers(r);
}

using RestartedRepeater = ScenarioTest;

TEST_F(RestartedRepeater, IsRegisteredAgainOnceTheCountDownHasRunOut) {
    const ScenarioRecord& r = run();
    const double restart = line_time(r.repeater, "# restarted:");
    ASSERT_LT(restart, NEVER);
    std::vector<Datagram> before_restart;
    for (const Datagram& d : sent(r.at_repeater, 0x97))
        if (d.t < restart) before_restart.push_back(d);
    ASSERT_FALSE(before_restart.empty()) << "the link was up before the restart";
    EXPECT_LT(first_time(received_of_length(r.at_master, 1)), restart) << "logged in before the restart";

    const std::vector<Datagram> registrations = received(r.at_repeater, 0x90);
    ASSERT_EQ(registrations.size(), 2u) << "the start's and one to recover";
    EXPECT_GE(count_lines(r.repeater, "keep-alive request not answered"), 2);
    // Not before the repeater counts as gone: 20 s after the last accepted reply.
    EXPECT_GE(registrations[1].t - before_restart.back().t, 18.9);
    expect_link_up_after(r, restart);
    expect_only_valid_trailers(r);
}

}  // namespace
}  // namespace corvane::e2e
