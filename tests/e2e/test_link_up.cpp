// SPDX-License-Identifier: GPL-2.0-or-later
// Both links come up and stay up against the simulators; a silent repeater
// keeps the daemon away from the master; too many peers stop it; SIGTERM
// de-registers it at the repeater.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "e2e_suite.hpp"
#include "expected.hpp"
#include "netns_pair.hpp"
#include "record_queries.hpp"

namespace corvane::e2e {
namespace {

// The keep-alive steps are 5 s apart on the reader's fixed grid (tested on its
// fake clock in tests/motorola/test_link_reader.cpp). Here they are held only
// within 3..7 s: a margin of 2 s, which no scheduling delay of a loaded machine
// reaches, against a wiring fault (a wrong unit, a step per turn). How far they
// stray from 5 s is printed.
constexpr double kKeepAliveMin = 3;
constexpr double kKeepAliveMax = 7;

const std::string kDaemonAt = std::string(DAEMON_IP) + ":" + std::to_string(RPTR_PORT);

std::vector<Datagram> at_port(const std::vector<Datagram>& all, int port) {
    std::vector<Datagram> out;
    for (const Datagram& d : all)
        if (d.local_port == port) out.push_back(d);
    return out;
}

void expect_gaps_between(const std::vector<Datagram>& ds, double low, double high) {
    for (std::size_t i = 1; i < ds.size(); ++i) {
        EXPECT_GE(ds[i].t - ds[i - 1].t, low) << "between #" << i - 1 << " and #" << i;
        EXPECT_LE(ds[i].t - ds[i - 1].t, high) << "between #" << i - 1 << " and #" << i;
    }
}

void expect_signed(const std::vector<Datagram>& ds, std::size_t len, const std::vector<uint8_t>& body) {
    for (const Datagram& d : ds) {
        EXPECT_EQ(d.bytes.size(), len) << d.what;
        EXPECT_EQ(to_hex(d.body()), to_hex(body)) << d.what;
        EXPECT_TRUE(d.trailer_ok()) << d.what;
    }
}

// The first login "A" at the master.
double login_time(const ScenarioRecord& r) { return first_time(received_of_length(r.at_master, 1)); }

// How long after `a` `b` happened, by the simulators' own stamps (one machine, one clock).
std::string seconds_between(const Datagram& a, const Datagram& b) {
    char text[40];
    std::snprintf(text, sizeof text, "%.1f ms", 1000 * wall_span(a.wall, b.wall));
    return text;
}

// The opcodes the repeater received from the daemon on RptrPort, in the order it read them.
std::string opcodes_heard(const ScenarioRecord& r) {
    std::string out;
    char hex[4];
    for (const Datagram& d : r.at_repeater)
        if (d.rx && d.local_port == RPTR_PORT) {
            std::snprintf(hex, sizeof hex, "%02x ", d.opcode());
            out += hex;
        }
    return out;
}

using HealthyLink = ScenarioTest;

TEST_F(HealthyLink, RegistersOnceThenAsksForThePeerList) {
    const ScenarioRecord& r = run();
    const std::vector<Datagram> heard = at_port(r.at_repeater, RPTR_PORT);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front().opcode(), 0x90) << "the first datagram is the registration request";
    const std::vector<Datagram> registrations = received(r.at_repeater, 0x90);
    EXPECT_EQ(registrations.size(), 1u) << "a healthy link registers once";
    expect_signed(registrations, 24, registration_body());

    const std::vector<Datagram> replies = sent(r.at_repeater, 0x91);
    const std::vector<Datagram> requests = received(r.at_repeater, 0x92);
    ASSERT_EQ(replies.size(), 1u);
    ASSERT_EQ(requests.size(), 1u) << "one peer-list request per 26-byte packet";
    EXPECT_EQ(replies[0].bytes.size(), 26u);
    expect_signed(requests, 15, peer_list_request_body());
    EXPECT_GE(requests[0].t, replies[0].t);
    report_figure("peer_list_request_after_registration_reply", seconds_between(replies[0], requests[0]));

    for (const char* line : {"SRC-ID:1", "PEER1-ID:2620099", "PEER1-IP = 192.0.2.1 ", "PEER1-Port = 50000"})
        EXPECT_TRUE(has_line(r.daemon, line)) << line;
}

TEST_F(HealthyLink, SendsSignedKeepAlivesAboutFiveSecondsApart) {
    const ScenarioRecord& r = run();
    const std::vector<Datagram> requests = received(r.at_repeater, 0x96);
    ASSERT_GE(requests.size(), 4u);
    expect_signed(requests, 24, keepalive_body());
    expect_gaps_between(requests, kKeepAliveMin, kKeepAliveMax);
    double low = 1e9, high = 0, worst = 0;
    for (std::size_t i = 1; i < requests.size(); ++i) {
        const double gap = requests[i].t - requests[i - 1].t;
        low = std::min(low, gap);
        high = std::max(high, gap);
        worst = std::max(worst, std::abs(gap - 5.0));
    }
    char text[120];
    std::snprintf(text, sizeof text, "n %zu, min %.4f s, max %.4f s, farthest from 5 s by %.1f ms (target: 5 s)",
                  requests.size() - 1, low, high, 1000 * worst);
    report_figure("keepalive_request_spacing", text);
    EXPECT_EQ(sent(r.at_repeater, 0x97).size(), requests.size()) << "the simulator answers each one";
    for (const Datagram& d : r.at_repeater) EXPECT_TRUE(!d.rx || d.trailer_ok()) << d.what;
    EXPECT_EQ(r.repeater_exit, 0) << "the repeater simulator reports bad trailers with status 1";
}

// The login follows the keep-alive reply at the supervisor's next 1 s turn
// (tests/daemon/test_supervisor.cpp); here it must come before the next keep-alive
// request, 5 s on, and how long it took is printed (target: within a second).
TEST_F(HealthyLink, LogsInAfterTheFirstKeepAliveReply) {
    const ScenarioRecord& r = run();
    const std::vector<Datagram> replies = sent(r.at_repeater, 0x97);
    const std::vector<Datagram> logins = received_of_length(r.at_master, 1);
    const std::vector<Datagram> requests = received(r.at_repeater, 0x96);
    ASSERT_FALSE(replies.empty());
    ASSERT_FALSE(logins.empty()) << "no login at the master";
    ASSERT_GE(requests.size(), 2u);
    const double login = logins[0].t;
    EXPECT_EQ(not_before(r.at_master, replies[0]).size(), r.at_master.size())
        << "nothing may reach the master before the repeater is alive";
    EXPECT_LT(login, requests[1].t) << "logged in before the next keep-alive step";
    report_figure("login_after_first_keepalive_reply", seconds_between(replies[0], logins[0]));
    ASSERT_GE(r.end - login, 30.0) << "the run must outlast the 29 s of an unanswered login";
    EXPECT_EQ(count_lines(r.daemon, LOGIN_LINE), 1) << "answers keep the login: it is not repeated";
}

// The "A" of a keep-alive step and the request to the repeater leave in one
// turn: each request after the login has exactly one "A" within half a step
// (2.5 s, which no load reaches) of it, and each "A" one request; only what was
// read well before the run's end counts, so that both simulators had logged it.
// How close to its request each came is printed.
TEST_F(HealthyLink, KeepsTheLoginAliveWithAAtEachKeepAliveStep) {
    const ScenarioRecord& r = run();
    constexpr double kHalfStep = 2.5;
    const std::vector<Datagram> all = received_of_length(r.at_master, 1);
    ASSERT_FALSE(all.empty());
    const double login = all[0].t, settled = r.end - kHalfStep;
    std::vector<Datagram> keepalives, steps;
    for (const Datagram& d : std::vector<Datagram>(all.begin() + 1, all.end()))
        if (d.t < settled) keepalives.push_back(d);
    for (const Datagram& d : after(received(r.at_repeater, 0x96), login))
        if (d.t < settled) steps.push_back(d);
    ASSERT_GE(steps.size(), 3u);
    auto near = [&](const Datagram& d, const std::vector<Datagram>& others) {
        int n = 0;
        for (const Datagram& o : others) n += std::abs(wall_span(d.wall, o.wall)) < kHalfStep;
        return n;
    };
    double worst = 0;
    for (const Datagram& a : keepalives) {
        EXPECT_EQ(a.bytes, std::vector<uint8_t>{0x41});
        EXPECT_EQ(near(a, steps), 1) << "an \"A\" without its keep-alive request, at " << a.t;
        for (const Datagram& s : steps)
            if (std::abs(wall_span(s.wall, a.wall)) < kHalfStep) worst = std::max(worst, std::abs(wall_span(s.wall, a.wall)));
    }
    for (const Datagram& s : steps) EXPECT_EQ(near(s, keepalives), 1) << "one \"A\" with the keep-alive request at " << s.t;
    char text[64];
    std::snprintf(text, sizeof text, "at most %.1f ms from its keep-alive request", 1000 * worst);
    report_figure("keepalive_a_beside_request", text);
    EXPECT_EQ(sent(r.at_master, 0x41).size(), all.size()) << "the master answered each";
}

TEST_F(HealthyLink, IdentifiesItselfWithTheExactRdacPair) {
    const ScenarioRecord& r = run();
    const double login = login_time(r);
    const std::vector<Datagram> first = received_of_length(r.at_master, 225);
    const std::vector<Datagram> second = received_of_length(r.at_master, 71);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(to_hex(first[0].bytes), to_hex(expected_rdac225()));
    EXPECT_EQ(to_hex(second[0].bytes), to_hex(expected_rdac71()));
    for (const Datagram* d : {&first[0], &second[0]}) {
        EXPECT_EQ(d->local_port, 62007);
        EXPECT_EQ(d->peer, std::string(DAEMON_IP) + ":62006") << "the pair leaves from the 62006 socket";
    }
    // 6 s after the login and the pair at once (tests/master/test_rdac.cpp on a
    // fake clock); here the order, and the times as figures.
    EXPECT_GT(first[0].t, login);
    EXPECT_GE(second[0].t, first[0].t);
    const std::vector<Datagram> logins = received_of_length(r.at_master, 1);
    report_figure("first_rdac_pair_after_login", seconds_between(logins[0], first[0]) + " (target: 6 s)");
    report_figure("rdac_71_after_225", seconds_between(first[0], second[0]));
}

TEST_F(HealthyLink, AcknowledgementEndsTheIdentificationCycle) {
    const ScenarioRecord& r = run();
    const double login = login_time(r);
    ASSERT_GE(r.end - login, 20.0) << "the run ended before a third pair would be due";
    const std::vector<Datagram> pairs = received_of_length(r.at_master, 225);
    // An acknowledgement is read right after a pair is sent, so the one for the
    // first pair ends the cycle after the second.
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(received_of_length(r.at_master, 71).size(), 2u);
    report_figure("rdac_pairs_apart", seconds_between(pairs[0], pairs[1]) + " (target: 6 s)");
    EXPECT_GE(sent(r.at_master, 0x7E).size(), 1u) << "the master acknowledged";
    EXPECT_TRUE(has_line(r.daemon, "Local_Repeater_rdac 2"));
    EXPECT_TRUE(has_line(r.daemon, "Local_Repeater_rdac 3"));
    EXPECT_TRUE(has_line(r.daemon, "Local_Repeater_rdac "));
    EXPECT_FALSE(has_line(r.daemon, "Local_Repeater_rdac 4"));
    EXPECT_FALSE(has_line(r.daemon, "Local_Repeater_rdac 0"));
}

TEST_F(HealthyLink, AnswersPeerRequestsAtTheSendersAddress) {
    const ScenarioRecord& r = run();
    const std::vector<Datagram> other = at_port(r.at_repeater, OTHER_PEER_PORT);
    const std::vector<Datagram> login_replies = received(other, 0x95);
    const std::vector<Datagram> keepalive_replies = received(other, 0x99);
    ASSERT_EQ(login_replies.size(), 1u);
    ASSERT_EQ(keepalive_replies.size(), 1u);
    expect_signed(login_replies, 19, peer_login_reply_body());
    expect_signed(keepalive_replies, 20, peer_keepalive_reply_body());
    EXPECT_EQ(login_replies[0].peer, kDaemonAt) << "sent from the Motorola socket";
    const std::vector<Datagram> login_requests = sent(other, 0x94), keepalive_requests = sent(other, 0x98);
    ASSERT_EQ(login_requests.size(), 1u);
    ASSERT_EQ(keepalive_requests.size(), 1u);
    report_figure("peer_login_reply_after_request", seconds_between(login_requests[0], login_replies[0]));
    report_figure("peer_keepalive_reply_after_request", seconds_between(keepalive_requests[0], keepalive_replies[0]));

    const std::vector<Datagram> main_port = at_port(r.at_repeater, RPTR_PORT);
    EXPECT_TRUE(received(main_port, 0x95).empty()) << "replies go to the requester, not to RptrIP";
    EXPECT_TRUE(received(main_port, 0x99).empty());
    EXPECT_TRUE(has_line(r.daemon, "Login PEER-ID:1001 from IP:192.0.2.3"));
    EXPECT_TRUE(has_line(r.daemon, "Send 99 PEER-ID:1001 IP:192.0.2.3"));
}

using SilentRepeater = ScenarioTest;

TEST_F(SilentRepeater, NeverLogsInAtTheMaster) {
    const ScenarioRecord& r = run();
    ASSERT_GE(received(r.at_repeater, 0x96).size(), 2u) << "the run must span keep-alive steps";
    EXPECT_TRUE(r.at_master.empty());
    EXPECT_EQ(count_lines(r.daemon, LOGIN_LINE), 0);
    EXPECT_EQ(r.master_exit, 0);
}

TEST_F(SilentRepeater, KeepsAskingAndRegistersAgainBeforeEachKeepAlive) {
    const ScenarioRecord& r = run();
    const std::vector<Datagram> requests = received(r.at_repeater, 0x96);
    const std::vector<Datagram> registrations = received(r.at_repeater, 0x90);
    ASSERT_GE(requests.size(), 2u);
    expect_gaps_between(requests, kKeepAliveMin, kKeepAliveMax);
    expect_signed(requests, 24, keepalive_body());
    expect_signed(registrations, 24, registration_body());
    // Once at start, then with every keep-alive step while nothing is heard, just
    // before the request: in the order the repeater read them.
    std::string expected = "90 ";
    for (std::size_t i = 0; i < requests.size(); ++i) expected += "90 96 ";
    EXPECT_EQ(opcodes_heard(r), expected);
    double worst = 0;
    for (std::size_t i = 0; i < requests.size() && i + 1 < registrations.size(); ++i)
        worst = std::max(worst, wall_span(registrations[i + 1].wall, requests[i].wall));
    char text[64];
    std::snprintf(text, sizeof text, "at most %.2f ms before its keep-alive request", 1000 * worst);
    report_figure("registration_before_keepalive", text);
    EXPECT_TRUE(sent(r.at_repeater, 0x91).empty() && sent(r.at_repeater, 0x97).empty()) << "the simulator is silent";
}

using TooManyPeers = ScenarioTest;

TEST_F(TooManyPeers, StopsTheDaemonWithStatusZero) {
    const ScenarioRecord& r = run();
    ASSERT_TRUE(r.daemon_stopped_itself);
    EXPECT_EQ(r.daemon_exit, 0);
    const double list = first_time(sent(r.at_repeater, 0x93));
    const double stop = line_time(r.daemon, "TOO MANY PEERS IN NETWORK! (3)");
    ASSERT_LT(list, NEVER);
    EXPECT_TRUE(has_line(r.daemon, "TOO MANY PEERS IN NETWORK! (3)"));
    EXPECT_TRUE(has_line(r.daemon, "Program stopped."));
    EXPECT_GE(stop, line_time(r.daemon, "PEER3-ID:1002")) << "the entries are printed first";
    char text[40];
    std::snprintf(text, sizeof text, "%.3f s (read by the test)", stop - list);
    report_figure("stop_after_peer_list", text);
    EXPECT_EQ(r.daemon.back().text, "Program stopped.") << "nothing follows the stop message";
    EXPECT_EQ(r.repeater_exit, 0);
}

using CleanStop = ScenarioTest;

TEST_F(CleanStop, DeregistersAtTheRepeaterAndEndsWithStatusZero) {
    const ScenarioRecord& r = run();
    ASSERT_GE(r.stop_signal_at, 0.0) << "SIGTERM was not sent";
    ASSERT_LT(login_time(r), r.stop_signal_at) << "the daemon must be logged in when it is stopped";
    ASSERT_GE(r.daemon_gone_at, 0.0) << "the daemon did not end";
    EXPECT_EQ(r.daemon_exit, 0);
    char text[80];
    std::snprintf(text, sizeof text, "%.3f s after SIGTERM, as the test saw it (target: within a second)",
                  r.daemon_gone_at - r.stop_signal_at);
    report_figure("clean_stop_ended", text);

    const std::vector<Datagram> deregs = received(r.at_repeater, 0x9A);
    ASSERT_EQ(deregs.size(), 1u);
    expect_signed(deregs, 15, deregistration_body());
    EXPECT_EQ(deregs[0].local_port, RPTR_PORT);
    EXPECT_EQ(deregs[0].peer, kDaemonAt) << "sent from the Motorola socket";
    EXPECT_GE(deregs[0].t, r.stop_signal_at);
    std::snprintf(text, sizeof text, "%.3f s after SIGTERM, as the test saw it", deregs[0].t - r.stop_signal_at);
    report_figure("deregistration_after_sigterm", text);
    EXPECT_EQ(sent(r.at_repeater, 0x9B).size(), 1u) << "the simulator answers it";
    for (const Datagram& d : r.at_repeater)
        EXPECT_FALSE(d.rx && d.t > deregs[0].t) << "nothing follows the de-registration: " << d.what;

    ASSERT_FALSE(r.daemon.empty());
    EXPECT_NE(r.daemon.back().text.find(" Corvane stops on SIGTERM: de-registration sent to the repeater 192.0.2.2:" +
                                        std::to_string(RPTR_PORT)),
              std::string::npos)
        << "the stop line is the last: " << r.daemon.back().text;
    auto repeater_says = [&](const std::string& text) {
        return std::any_of(r.repeater.begin(), r.repeater.end(),
                           [&](const TimedLine& l) { return l.text.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(repeater_says("# de-registration 1: peer " + std::to_string(BRIDGE_ID) + " leaves"));
    EXPECT_TRUE(repeater_says(", 1 de-registrations")) << "counted in the simulator's summary";
    EXPECT_EQ(r.repeater_exit, 0);
}

}  // namespace
}  // namespace corvane::e2e
