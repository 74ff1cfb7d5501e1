// SPDX-License-Identifier: GPL-2.0-or-later
// The link comes back without a restart of the daemon: a repeater that was not
// up at the daemon's start, and one that restarted and forgot the daemon.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "e2e_suite.hpp"
#include "expected.hpp"
#include "record_queries.hpp"

namespace corvane::e2e {
namespace {

// After `t`: a registration is answered, a keep-alive reply follows, and the
// daemon logs in at the master after it (how long after is printed: the
// supervisor's next 1 s turn, tested on its fake clock in tests/daemon/test_supervisor.cpp).
void expect_link_up_after(const ScenarioRecord& r, double t) {
    const std::vector<Datagram> registrations = after(received(r.at_repeater, 0x90), t);
    EXPECT_FALSE(registrations.empty()) << "no registration request after " << t << " s";
    if (registrations.empty()) return;
    const double registered = registrations.front().t;
    EXPECT_LT(first_time(after(sent(r.at_repeater, 0x91), registered)), NEVER) << "registration answered";
    EXPECT_LT(first_time(after(received(r.at_repeater, 0x92), registered)), NEVER) << "peer list asked for";
    const std::vector<Datagram> replies = after(sent(r.at_repeater, 0x97), registered);
    ASSERT_FALSE(replies.empty()) << "keep-alive replies resumed";
    const std::vector<Datagram> logins = not_before(received_of_length(r.at_master, 1), replies[0]);
    ASSERT_FALSE(logins.empty()) << "login after the resumed keep-alive reply";
    // Printed after the repeater logged the registration it answered: the line
    // is read no earlier than that one (the daemon's output is read after the repeater's).
    EXPECT_LT(line_time(r.daemon, LOGIN_LINE, registered), NEVER);
    char text[80];
    std::snprintf(text, sizeof text, "%.1f ms after the keep-alive reply (target: within a second)",
                  1000 * wall_span(replies[0].wall, logins[0].wall));
    report_figure(std::string(testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) + "_login",
                  text);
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
    EXPECT_GE(count_lines(r.repeater, "# off, not heard: registration request"), 2)
        << "off for the registration of the start and that of the first keep-alive step";
    const std::vector<Datagram> heard = received(r.at_repeater, 0x90);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.size(), 1u) << "no registration once the link is up";
    std::vector<Datagram> from_daemon;
    for (const Datagram& d : r.at_repeater)
        if (d.rx) from_daemon.push_back(d);
    ASSERT_GE(from_daemon.size(), 2u);
    // The next keep-alive step registers again, just before its request.
    EXPECT_EQ(from_daemon[0].opcode(), 0x90) << "registration first";
    EXPECT_EQ(from_daemon[1].opcode(), 0x96) << "with the keep-alive request of the step";
    const std::vector<Datagram> replies = sent(r.at_repeater, 0x97);
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(not_before(r.at_master, replies[0]).size(), r.at_master.size())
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
    // A lower bound by the repeater's own stamps, which load can only lengthen.
    EXPECT_GE(wall_span(before_restart.back().wall, registrations[1].wall), 18.9);
    expect_link_up_after(r, restart);
    expect_only_valid_trailers(r);
}

}  // namespace
}  // namespace corvane::e2e
