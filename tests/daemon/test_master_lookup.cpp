// SPDX-License-Identifier: GPL-2.0-or-later
// MasterIP as a host name: the supervisor's lookups (a fake resolver stands in
// for getaddrinfo), its lines, and where the login goes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/config.hpp"
#include "core/log_time.hpp"
#include "daemon/master_lookup.hpp"
#include "daemon/supervisor.hpp"
#include "support/own_hosts.hpp"
#include "support/udp.hpp"

namespace corvane {
namespace {

in_addr_t ip(const char* text) { return inet_addr(text); }

// What the fake resolver answers, call by call; the last answer repeats.
struct FakeResolver {
    std::deque<std::vector<in_addr_t>> answers;  // empty entry: the lookup fails
    std::vector<std::string> asked;
};
FakeResolver* fake = nullptr;

void fake_resolve(const char* name, LookupAnswer& out) {
    fake->asked.emplace_back(name);
    const std::vector<in_addr_t> a = fake->answers.front();
    if (fake->answers.size() > 1) fake->answers.pop_front();
    out.count = 0;
    for (in_addr_t x : a) out.addrs[static_cast<std::size_t>(out.count++)] = x;
    if (out.count == 0) std::snprintf(out.error, sizeof out.error, "Name or service not known");
}

void never_resolve(const char*, LookupAnswer&) { ADD_FAILURE() << "a dotted quad is never looked up"; }

class MasterLookupTest : public testing::Test {
protected:
    void SetUp() override { fake = &resolver; }
    void TearDown() override { fake = nullptr; }

    Config cfg_with(const char* master) {
        Config c;
        std::snprintf(c.MasterIP, sizeof c.MasterIP, "%s", master);
        return c;
    }
    // Starts the lookup of `master` at now; returns what it printed.
    std::string start(const char* master, std::time_t now = 1000) {
        cfg = cfg_with(master);
        lookup.resolve = fake_resolve;
        testing::internal::CaptureStdout();
        master_lookup_start(lookup, cfg, shared, now);
        return testing::internal::GetCapturedStdout();
    }
    std::string current() {
        in_addr_t a = 0;
        if (!shared.load(a)) return "unknown";
        in_addr x{};
        x.s_addr = a;
        return inet_ntoa(x);
    }

    FakeResolver resolver;
    Config cfg;
    MasterLookup lookup;
    MasterAddress shared;
};

TEST_F(MasterLookupTest, DottedQuadIsStoredAndNeverLookedUp) {
    cfg = cfg_with("198.51.100.7");
    lookup.resolve = never_resolve;
    testing::internal::CaptureStdout();
    master_lookup_start(lookup, cfg, shared, 0);
    EXPECT_TRUE(master_lookup(lookup, 30));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(current(), "198.51.100.7");
    EXPECT_FALSE(lookup.is_name);
}

TEST_F(MasterLookupTest, NameAtStartPrintsItsAddress) {
    resolver.answers = {{ip("192.0.2.2")}};
    EXPECT_EQ(start("master.example"), "Master master.example is 192.0.2.2\n");
    EXPECT_EQ(current(), "192.0.2.2");
    EXPECT_EQ(resolver.asked, std::vector<std::string>{"master.example"});
}

TEST_F(MasterLookupTest, AnswersAndTheLinesTheyGive) {
    struct Case {
        const char* name;
        std::vector<std::vector<in_addr_t>> answers;  // at start, then one per later lookup
        std::string lines;                            // everything printed
        std::string address;                          // known afterwards
    };
    const Case cases[] = {
        {"the same address again: no line",
         {{ip("192.0.2.2")}, {ip("192.0.2.2")}},
         "Master m.example is 192.0.2.2\n",
         "192.0.2.2"},
        {"moved: one line",
         {{ip("192.0.2.2")}, {ip("192.0.2.3")}, {ip("192.0.2.3")}},
         "Master m.example is 192.0.2.2\nMaster m.example is 192.0.2.3\n",
         "192.0.2.3"},
        {"several addresses holding the current one: it stays",
         {{ip("192.0.2.2")}, {ip("192.0.2.9"), ip("192.0.2.2")}},
         "Master m.example is 192.0.2.2\n",
         "192.0.2.2"},
        {"several without the current one: the first",
         {{ip("192.0.2.2")}, {ip("192.0.2.9"), ip("192.0.2.8")}},
         "Master m.example is 192.0.2.2\nMaster m.example is 192.0.2.9\n",
         "192.0.2.9"},
        {"a failed lookup keeps the address known",
         {{ip("192.0.2.2")}, {}},
         "Master m.example is 192.0.2.2\n"
         "Master m.example cannot be resolved: Name or service not known (1 lookup(s) failed since the last such line)\n",
         "192.0.2.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resolver = {};
        for (const auto& a : c.answers) resolver.answers.push_back(a);
        shared.forget();
        lookup = MasterLookup{};
        std::string out = start("m.example");
        testing::internal::CaptureStdout();
        for (std::size_t i = 1; i < c.answers.size(); ++i) master_lookup(lookup, static_cast<std::time_t>(1000 + 30 * i));
        out += testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, c.lines);
        EXPECT_EQ(current(), c.address);
    }
}

// The supervisor's turns against two loopback "masters" on one port, at
// 127.0.0.1 and 127.0.0.2, the name's two addresses.
class SupervisorLookup : public MasterLookupTest {
protected:
    test::UdpSocket first{0, "127.0.0.1"};
    test::UdpSocket second{first.port(), "127.0.0.2"};
    test::UdpSocket daemon;
    LinkState link;

    // One turn at `now` (monotonic seconds) and the wall clock `wall`, the
    // repeater alive; what it printed.
    std::string turn(int64_t now, std::time_t wall) {
        link.motorola_repeater_online = 20;
        testing::internal::CaptureStdout();
        supervisor_turn(link, daemon.fd(), first.addr(), lookup, now, wall, -1);
        return testing::internal::GetCapturedStdout();
    }
    // The wall clock going with the monotonic one.
    std::string turn(int64_t now) { return turn(now, kWall + now); }
    static constexpr std::time_t kWall = 1'700'000'000;
};

TEST_F(SupervisorLookup, LoginFollowsTheNameToItsNewAddress) {
    ASSERT_NE(first.port(), 0);
    resolver.answers = {{ip("127.0.0.1")}, {ip("127.0.0.1")}, {ip("127.0.0.2")}};
    start("master.test", 0);
    std::string out;
    std::vector<std::time_t> logins;
    for (std::time_t now = 0; now < 61; ++now) {
        const std::string line = turn(now);
        if (line.find("Sende Anmeldung") != std::string::npos) logins.push_back(now);
        out += line;
    }
    // The unanswered logins are 29 turns apart; a lookup right before each.
    EXPECT_EQ(logins, (std::vector<std::time_t>{0, 29, 58}));
    EXPECT_EQ(resolver.asked.size(), 4u) << "one at start, one before each login";
    EXPECT_NE(out.find(" Sende Anmeldung an DMR Master  IP:127.0.0.1\n"), std::string::npos) << out;
    const auto moved = out.find("Master master.test is 127.0.0.2\n");
    ASSERT_NE(moved, std::string::npos) << out;
    EXPECT_LT(moved, out.find(" Sende Anmeldung an DMR Master  IP:127.0.0.2\n")) << "the line comes before the login";
    EXPECT_EQ(first.drain().size(), 1u) << "the first login only";
    EXPECT_EQ(second.drain().size(), 2u) << "the two after the move";
}

TEST_F(SupervisorLookup, AnsweredMasterIsNotLookedUpAgain) {
    resolver.answers = {{ip("127.0.0.1")}};
    start("master.test", 0);
    for (std::time_t now = 0; now < 120; ++now) {
        if (link.master_online > 0) link.master_timer = 15;  // the master answers
        turn(now);
    }
    EXPECT_EQ(resolver.asked.size(), 2u) << "at start and before the one login";
    EXPECT_EQ(first.drain().size(), 1u);
}

TEST_F(SupervisorLookup, UnresolvedNameRetriesEveryFiveSecondsAndLogsOnceAMinute) {
    resolver.answers = {{}};
    std::string out = start("master.test", 0);
    for (std::time_t now = 0; now <= 125; ++now) out += turn(now);
    EXPECT_EQ(link.master_online, 0) << "no address, no login";
    EXPECT_TRUE(first.drain().empty());
    EXPECT_EQ(resolver.asked.size(), 1u + 125 / MASTER_RETRY_SECONDS) << "at start, then every 5 s";
    const std::string failed = "Master master.test cannot be resolved: Name or service not known";
    std::vector<std::string> lines;
    for (auto at = out.find(failed); at != std::string::npos; at = out.find(failed, at + 1))
        lines.push_back(out.substr(at + failed.size(), out.find('\n', at) - at - failed.size()));
    // At 0, then at 60 (12 failures since: 5, 10 .. 60) and 120.
    EXPECT_EQ(lines, (std::vector<std::string>{" (1 lookup(s) failed since the last such line)",
                                               " (12 lookup(s) failed since the last such line)",
                                               " (12 lookup(s) failed since the last such line)"}))
        << out;

    // The network comes up: the next retry finds it, and the login follows in that turn.
    resolver.answers = {{ip("127.0.0.2")}};
    out.clear();
    for (std::time_t now = 126; now <= 130; ++now) out += turn(now);
    EXPECT_NE(out.find("Master master.test is 127.0.0.2\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" Sende Anmeldung an DMR Master  IP:127.0.0.2\n"), std::string::npos) << out;
    EXPECT_EQ(second.drain().size(), 1u);
}

// A board without a real-time clock has its wall clock corrected a year back
// (or a person runs date): the retries and the once-a-minute line go on by
// the monotonic clock, and only the printed times move back.
TEST_F(SupervisorLookup, AWallClockSteppedBackAYearStopsNoRetry) {
    constexpr std::time_t kYear = 365 * 24 * 3600;
    resolver.answers = {{}};
    std::string out = start("master.test", 0);
    for (int64_t now = 0; now <= 125; ++now) out += turn(now, kWall + now - (now >= 12 ? kYear : 0));
    EXPECT_EQ(resolver.asked.size(), 1u + 125 / MASTER_RETRY_SECONDS) << "at start, then every 5 s throughout";
    const std::string failed = "Master master.test cannot be resolved";
    std::size_t lines = 0;
    for (auto at = out.find(failed); at != std::string::npos; at = out.find(failed, at + 1)) ++lines;
    EXPECT_EQ(lines, 3u) << "at 0, 60 and 120 s\n" << out;

    // Found at the next retry: the login goes out at once, dated a year back.
    resolver.answers = {{ip("127.0.0.2")}};
    out.clear();
    for (int64_t now = 126; now <= 130; ++now) out += turn(now, kWall + now - kYear);
    LogTime stamp;
    log_time(stamp, kWall + 130 - kYear);
    EXPECT_NE(out.find(std::string(stamp) + " Sende Anmeldung an DMR Master  IP:127.0.0.2\n"), std::string::npos) << out;
    EXPECT_EQ(second.drain().size(), 1u);
}

// The C library's lookup with a wait that a test steers: the request is
// answered at once (a numeric getaddrinfo), but gai_error says "in progress"
// until `answer_after` waits have returned; each wait returns early, having
// moved the fake clock by at most `step_us`.
struct SteeredLookup {
    int waits = 0;
    int starts = 0;
    int answer_after = 0;  // <0: never
    int64_t now_us = 0;
    int64_t step_us = 0;
    std::vector<int64_t> asked_us;  // the time-out each wait was given
};
SteeredLookup* steered = nullptr;

int steered_start(int, gaicb* list[], int, sigevent*) {
    ++steered->starts;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_flags = AI_NUMERICHOST;
    return getaddrinfo("127.0.0.7", nullptr, &hints, &list[0]->ar_result);
}
int steered_suspend(const gaicb* const[], int, const timespec* t) {
    const int64_t asked = int64_t{t->tv_sec} * 1'000'000 + t->tv_nsec / 1000;
    steered->asked_us.push_back(asked);
    steered->now_us += std::min(asked, steered->step_us);
    ++steered->waits;
    return EAI_INTR;
}
int steered_error(gaicb*) {
    return steered->answer_after >= 0 && steered->waits >= steered->answer_after ? 0 : EAI_INPROGRESS;
}
int64_t steered_now() { return steered->now_us; }

TEST(ResolveIpv4, AWaitThatEndsEarlyIsWaitedAgainUntilTheAnswerOrTheBound) {
    const AsyncLookupCalls calls{steered_start, steered_suspend, steered_error, steered_now};
    SteeredLookup s;
    steered = &s;

    // Interrupted three times at once, then answered: the answer is taken.
    s.answer_after = 3;
    s.step_us = 0;
    LookupAnswer a;
    resolve_ipv4("master.test", a, calls);
    ASSERT_EQ(a.count, 1) << a.error;
    EXPECT_EQ(a.addrs[0], ip("127.0.0.7"));
    EXPECT_EQ(s.waits, 3);
    EXPECT_EQ(s.asked_us, (std::vector<int64_t>{1'500'000, 1'500'000, 1'500'000}));

    // Never answered, each wait ending after 400 ms: the time left each time,
    // and the 1.5 s bound kept exactly on the (fake) monotonic clock.
    s = SteeredLookup{};
    s.answer_after = -1;
    s.step_us = 400'000;
    LookupAnswer none;
    resolve_ipv4("master.test", none, calls);
    EXPECT_EQ(none.count, 0);
    EXPECT_STREQ(none.error, "no answer within 1500 ms (the lookup goes on)");
    EXPECT_EQ(s.asked_us, (std::vector<int64_t>{1'500'000, 1'100'000, 700'000, 300'000}));
    EXPECT_EQ(s.now_us, 1'500'000);

    // The lookup went on: the next call waits for it, starts none, and takes its answer.
    s.answer_after = s.waits + 1;
    LookupAnswer later;
    resolve_ipv4("master.test", later, calls);
    ASSERT_EQ(later.count, 1) << later.error;
    EXPECT_EQ(later.addrs[0], ip("127.0.0.7"));
    EXPECT_EQ(s.starts, 1);
    steered = nullptr;
}

int resolve_from_own_hosts() {
    for (const char* name : {"127.0.0.5", "corvane-master.test"}) {
        LookupAnswer a;
        resolve_ipv4(name, a);
        char text[INET_ADDRSTRLEN] = {};
        in_addr at{};
        at.s_addr = a.addrs[0];
        std::printf("%s %s;", name, a.count == 1 ? inet_ntop(AF_INET, &at, text, sizeof text) : a.error);
    }
    return 0;
}

TEST(ResolveIpv4, TheSystemResolverReadsTheTestsOwnHostsFile) {
    // Numeric text needs no resolver; the name comes from the test's own
    // /etc/hosts, on a machine with one and on one without.
    for (const bool without : {false, true}) {
        std::string out;
        const int status = test::run_with_own_hosts("127.0.0.9 corvane-master.test\n", without, resolve_from_own_hosts, out);
        if (status == -1 && geteuid() != 0) GTEST_SKIP() << out;
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(out, "127.0.0.5 127.0.0.5;corvane-master.test 127.0.0.9;") << (without ? "without /etc/hosts" : "");
    }
}

}  // namespace
}  // namespace corvane
