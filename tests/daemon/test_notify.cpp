// SPDX-License-Identifier: GPL-2.0-or-later
// The service manager's side: the test is the service manager. Its own Unix
// datagram socket is NOTIFY_SOCKET, and it reads what the notify layer sends
// while it drives the supervisor's turns on a fake clock.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/log_priority.hpp"
#include "core/sockets.hpp"
#include "daemon/notify.hpp"

namespace corvane {
namespace {

constexpr int64_t kS = 1'000'000;

class ServiceManager : public testing::Test {
protected:
    std::string dir;
    std::string path;
    int fd = -1;
    LinkState link;
    NotifyState notify;
    std::array<int64_t, WORKERS> beats{};

    void SetUp() override {
        char dir_template[] = "/tmp/corvane-notify-XXXXXX";
        dir = mkdtemp(dir_template);
        path = dir + "/notify";
        fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        ASSERT_LT(path.size(), sizeof a.sun_path);
        path.copy(a.sun_path, path.size());
        ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
        setenv("NOTIFY_SOCKET", path.c_str(), 1);
        unsetenv("WATCHDOG_USEC");
        unsetenv("WATCHDOG_PID");
    }
    void TearDown() override {
        unsetenv("NOTIFY_SOCKET");
        unsetenv("WATCHDOG_USEC");
        unsetenv("WATCHDOG_PID");
        close(fd);
        unlink(path.c_str());
        rmdir(dir.c_str());
    }

    // Every message sent since the last call, in order.
    std::vector<std::string> received() {
        std::vector<std::string> out;
        char buf[512];
        for (;;) {
            const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n < 0) break;
            out.emplace_back(buf, static_cast<std::size_t>(n));
        }
        return out;
    }

    std::vector<std::string> turn(int64_t now_us, std::span<const CallInProgress> calls = {}) {
        NotifyInput in;
        in.link = &link;
        in.repeater = make_address("192.0.2.2", 50000);
        in.master_ip = "192.0.2.3";
        in.calls = calls;
        in.heartbeats = beats;
        notify_turn(notify, in, now_us);
        return received();
    }
    void all_beat(int64_t now_us) { beats.fill(now_us); }
};

using Messages = std::vector<std::string>;

TEST_F(ServiceManager, ReadyThenStatusOnEveryChangeAtMostOnceASecond) {
    notify_ready(notify, 10 * kS);
    EXPECT_EQ(received(), Messages{"READY=1"});
    EXPECT_EQ(notify.watchdog.interval_us, 0);  // none asked for

    all_beat(10 * kS);
    EXPECT_EQ(turn(10 * kS), Messages{"STATUS=repeater 192.0.2.2:50000 registering, master 192.0.2.3 not logged in"});
    link.motorola_repeater_online = 20;
    EXPECT_EQ(turn(10 * kS + 500'000), Messages{});  // changed, but within a second of the last line
    EXPECT_EQ(turn(11 * kS), Messages{"STATUS=repeater 192.0.2.2:50000 alive, master 192.0.2.3 not logged in"});
    EXPECT_EQ(turn(12 * kS), Messages{});  // unchanged: nothing
    link.master_online = 1;
    EXPECT_EQ(turn(13 * kS), Messages{"STATUS=repeater 192.0.2.2:50000 alive, master 192.0.2.3 logged in"});
    const CallInProgress call{2, 2620501, 9, CallDirection::repeater_to_network};
    EXPECT_EQ(turn(14 * kS, std::span(&call, 1)),
              Messages{"STATUS=repeater 192.0.2.2:50000 alive, master 192.0.2.3 logged in, "
                       "TS2 call 2620501 -> 9 from the repeater"});
    link.motorola_repeater_online = 0;
    link.master_online = 0;
    EXPECT_EQ(turn(15 * kS), Messages{"STATUS=repeater 192.0.2.2:50000 silent, master 192.0.2.3 not logged in"});
    // A link flapping every quarter second: a line now and then, never two
    // within a second.
    std::vector<int64_t> sent{15 * kS};
    for (int i = 0; i < 20; ++i) {
        link.master_online = (i / 3) % 2;
        const int64_t now = 16 * kS + i * 250'000;
        if (!turn(now).empty()) sent.push_back(now);
    }
    EXPECT_GE(sent.size(), 3u);
    for (std::size_t i = 1; i < sent.size(); ++i) EXPECT_GE(sent[i] - sent[i - 1], STATUS_MIN_GAP_US);
    notify_stopping();
    EXPECT_EQ(received(), Messages{"STOPPING=1"});
}

TEST_F(ServiceManager, WatchdogPingsAtHalfTheIntervalOnlyWhileEveryHeartbeatIsFresh) {
    setenv("WATCHDOG_USEC", "20000000", 1);
    setenv("WATCHDOG_PID", std::to_string(getpid()).c_str(), 1);
    link.motorola_repeater_online = 20;
    notify_ready(notify, 100 * kS);
    EXPECT_EQ(received(), Messages{"READY=1"});
    EXPECT_EQ(notify.watchdog.interval_us, 20 * kS);
    all_beat(100 * kS);
    EXPECT_EQ(turn(100 * kS).size(), 1u);  // the first status line only
    std::vector<int64_t> pings;
    // Every thread turns at least every 5 s (its wait bound).
    for (int64_t t = 101; t <= 140; ++t) {
        if (t % 5 == 0) all_beat(t * kS);
        for (const std::string& m : turn(t * kS)) {
            EXPECT_EQ(m, "WATCHDOG=1");
            pings.push_back(t);
        }
    }
    EXPECT_EQ(pings, (std::vector<int64_t>{110, 120, 130, 140}));

    // The RDAC thread stops turning at 141 s: stale once 10 s (bound + margin)
    // have passed, and from then on no ping, whatever the others do.
    pings.clear();
    for (int64_t t = 141; t <= 200; ++t) {
        for (std::size_t w = 0; w < WORKERS; ++w)
            if (w != static_cast<std::size_t>(Worker::rdac) || t == 141) beats[w] = t * kS;
        for (const std::string& m : turn(t * kS)) {
            EXPECT_EQ(m, "WATCHDOG=1");
            pings.push_back(t);
        }
    }
    EXPECT_EQ(pings, (std::vector<int64_t>{150}));  // 150 - 141 < 10 s: still fresh
    // It turns again: the next turn pings at once (the ping stayed due).
    all_beat(201 * kS);
    EXPECT_EQ(turn(201 * kS), Messages{"WATCHDOG=1"});
}

// A worker that stops turning is named in the log when its stale heartbeat
// first withholds a ping, once per stall: again only after it turned since.
TEST_F(ServiceManager, AStalledWorkerIsNamedOnceWhenItsHeartbeatWithholdsThePing) {
    setenv("WATCHDOG_USEC", "20000000", 1);
    setenv("WATCHDOG_PID", std::to_string(getpid()).c_str(), 1);
    notify_ready(notify, 100 * kS);
    received();
    const std::size_t network = static_cast<std::size_t>(Worker::master_reader);
    // The master voice reader turns last at `stops`; the others every second.
    const auto run = [&](int64_t from, int64_t to, int64_t stops) {
        testing::internal::CaptureStdout();
        for (int64_t t = from; t <= to; ++t) {
            for (std::size_t w = 0; w < WORKERS; ++w)
                if (w != network || t <= stops) beats[w] = t * kS;
            turn(t * kS);
        }
        return testing::internal::GetCapturedStdout();
    };
    const std::string line = std::string(log_prefix(Severity::error)) +
                             "Thread cv-network has not turned for 19 s: the watchdog ping is withheld\n";
    // Stale from 151 s on; the ping due at 160 s is the first one withheld.
    EXPECT_EQ(run(101, 200, 141), line);
    EXPECT_EQ(run(201, 205, 205), "") << "turning again: nothing to name";
    EXPECT_EQ(notify.stalls.named, (std::array<bool, WORKERS>{})) << "a new stall is named anew";
    // Stalls anew at 206 s: named at the first ping withheld after it is stale.
    const std::string again = run(206, 260, 206);
    EXPECT_EQ(std::count(again.begin(), again.end(), '\n'), 1) << again;
    EXPECT_NE(again.find("Thread cv-network has not turned for "), std::string::npos) << again;
    EXPECT_EQ(again.find("cv-repeater"), std::string::npos);
}

// Without a watchdog no ping is withheld, so a stale heartbeat names nothing;
// several stalled at once are each named.
TEST(StallLines, OnlyWhenThePingIsWithheldAndEachStalledWorker) {
    StallLines lines;
    std::array<int64_t, WORKERS> last{};
    last.fill(100 * kS);
    last[static_cast<std::size_t>(Worker::rdac)] = 0;  // not started: never stale
    testing::internal::CaptureStdout();
    EXPECT_EQ(name_stalls(lines, last, 130 * kS, false), 0);
    EXPECT_EQ(name_stalls(lines, last, 130 * kS, true), 3);
    EXPECT_EQ(name_stalls(lines, last, 131 * kS, true), 0);
    last[0] = 131 * kS;  // the link reader turns again, then stalls again
    EXPECT_EQ(name_stalls(lines, last, 132 * kS, true), 0);
    EXPECT_EQ(name_stalls(lines, last, 150 * kS, true), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string p = log_prefix(Severity::error);
    EXPECT_EQ(out, p + "Thread cv-repeater has not turned for 30 s: the watchdog ping is withheld\n" + p +
                       "Thread cv-listener has not turned for 30 s: the watchdog ping is withheld\n" + p +
                       "Thread cv-network has not turned for 30 s: the watchdog ping is withheld\n" + p +
                       "Thread cv-repeater has not turned for 19 s: the watchdog ping is withheld\n");
}

TEST_F(ServiceManager, NoWatchdogWithoutWatchdogUsecOrForAnotherProcess) {
    for (const char* pid : {static_cast<const char*>(nullptr), "1"}) {
        unsetenv("WATCHDOG_USEC");
        if (pid != nullptr) {
            setenv("WATCHDOG_USEC", "20000000", 1);
            setenv("WATCHDOG_PID", pid, 1);  // meant for another process
        }
        NotifyState fresh;
        notify = fresh;
        notify_ready(notify, 0);
        EXPECT_EQ(received(), Messages{"READY=1"});
        all_beat(0);
        turn(0);
        for (int64_t t = 1; t <= 60; ++t) {
            all_beat(t * kS);
            EXPECT_EQ(turn(t * kS), Messages{}) << t;
        }
    }
}

// Four workers stamp their heartbeats while the supervisor reads them and
// decides on the ping, as in the daemon (run under ThreadSanitizer): every
// reading is a stamp that was written, and a worker's stamps never go back.
TEST_F(ServiceManager, HeartbeatThreadsWorkersStampWhileTheSupervisorDecides) {
    setenv("WATCHDOG_USEC", "2000", 1);  // a ping due every millisecond of the fake clock
    notify_ready(notify, 0);
    received();
    Heartbeats h;
    std::atomic<bool> done{false};
    std::vector<std::thread> workers;
    constexpr int64_t kTurns = 20000;
    for (std::size_t w = 0; w < WORKERS; ++w)
        workers.emplace_back([&, w] {
            for (int64_t t = 1; t <= kTurns; ++t) h.stamp(static_cast<Worker>(w), t * 1000);
        });
    long pings = 0;
    std::thread supervisor([&] {
        std::array<int64_t, WORKERS> before{};
        int64_t now = 0;
        bool backwards = false;
        // At least 100 turns, however the threads are scheduled.
        for (int turns = 0; !done.load() || turns < 100; ++turns) {
            const auto beats = heartbeat_readings(h);
            for (std::size_t w = 0; w < WORKERS; ++w) {
                backwards = backwards || beats[w] < before[w] || beats[w] % 1000 != 0 || beats[w] > kTurns * 1000;
                before[w] = beats[w];
            }
            now += 1000;
            NotifyInput in;
            in.heartbeats = beats;
            notify_turn(notify, in, now);
            // As the service manager does: read what comes, so no send waits for room.
            for (const std::string& m : received()) {
                EXPECT_EQ(m, "WATCHDOG=1");
                ++pings;
            }
        }
        EXPECT_FALSE(backwards);
    });
    for (auto& t : workers) t.join();
    done = true;
    supervisor.join();
    for (std::size_t w = 0; w < WORKERS; ++w) EXPECT_EQ(h.last(static_cast<Worker>(w)), kTurns * 1000);
    EXPECT_GT(pings, 0);
}

TEST(StatusLine, NamesTheLinksAndUpToFourCalls) {
    LinkView v;
    v.repeater = make_address("10.1.2.3", 50001);
    v.master_ip = "10.9.8.7";
    v.repeater_link = RepeaterLink::alive;
    v.master_logged_in = true;
    const std::array<CallInProgress, 5> calls{{{1, 2620301, 262, CallDirection::network_to_repeater},
                                               {2, 2620501, 9, CallDirection::repeater_to_network},
                                               {2, 4294967295u, 16777215, CallDirection::network_to_repeater},
                                               {1, 1, 2, CallDirection::repeater_to_network},
                                               {2, 5, 6, CallDirection::repeater_to_network}}};
    const struct {
        std::size_t calls;
        const char* text;
    } cases[] = {
        {0, "repeater 10.1.2.3:50001 alive, master 10.9.8.7 logged in"},
        {2, "repeater 10.1.2.3:50001 alive, master 10.9.8.7 logged in, TS1 call 2620301 -> 262 from the master, "
            "TS2 call 2620501 -> 9 from the repeater"},
        {5, "repeater 10.1.2.3:50001 alive, master 10.9.8.7 logged in, TS1 call 2620301 -> 262 from the master, "
            "TS2 call 2620501 -> 9 from the repeater, TS2 call 4294967295 -> 16777215 from the master, "
            "TS1 call 1 -> 2 from the repeater"},
    };
    for (const auto& c : cases) {
        StatusText out;
        format_status(out, v, std::span(calls.data(), c.calls));
        EXPECT_STREQ(out.data(), c.text);
    }
    // A long master text is cut to the buffer, never past it.
    std::string long_ip(400, 'x');
    v.master_ip = long_ip.c_str();
    StatusText out;
    out.fill('?');
    format_status(out, v, calls);
    EXPECT_EQ(std::string(out.data()).size(), STATUS_TEXT_LEN - 1);
}

// The calls the line names are the board's calls in progress: an ended call
// is gone from it, and the order is by slot, the repeater's call first.
TEST(StatusLine, NamesTheBoardsCallsInProgress) {
    StatusBoard board;
    board.call_start(CallDirection::network_to_repeater, 2, {2620301, 262, false});
    board.call_start(CallDirection::repeater_to_network, 2, {2620501, 9, false});
    board.call_start(CallDirection::repeater_to_network, 1, {2620502, 2620503, true});
    board.call_start(CallDirection::network_to_repeater, 1, {7, 8, false});
    board.call_end(CallDirection::network_to_repeater, 1, CallEnd::terminator);
    CallsNow now;
    board.calls_in_progress(now);
    std::array<CallInProgress, MAX_CALLS_SHOWN> calls{};
    const std::size_t n = status_line_calls(now, calls);
    LinkView v;
    v.repeater = make_address("192.0.2.2", 50000);
    v.master_ip = "192.0.2.3";
    v.repeater_link = RepeaterLink::alive;
    v.master_logged_in = true;
    StatusText out;
    format_status(out, v, std::span(calls.data(), n));
    EXPECT_STREQ(out.data(),
                 "repeater 192.0.2.2:50000 alive, master 192.0.2.3 logged in, TS1 call 2620502 -> 2620503 from the "
                 "repeater, TS2 call 2620501 -> 9 from the repeater, TS2 call 2620301 -> 262 from the master");
    // Fewer places than calls: the first ones, never past the span.
    EXPECT_EQ(status_line_calls(now, std::span(calls.data(), 1)), 1u);
    EXPECT_EQ(calls[0].source, 2620502u);
}

TEST(StatusLine, RepeaterIsRegisteringUntilFirstHeardThenAliveOrSilent) {
    bool heard = false;
    EXPECT_EQ(repeater_link(0, heard), RepeaterLink::registering);
    EXPECT_EQ(repeater_link(20, heard), RepeaterLink::alive);
    EXPECT_EQ(repeater_link(1, heard), RepeaterLink::alive);
    EXPECT_EQ(repeater_link(0, heard), RepeaterLink::silent);
    EXPECT_EQ(repeater_link(5, heard), RepeaterLink::alive);
}

TEST(Heartbeats, FreshWhileYoungerThanBoundPlusMargin) {
    const int64_t limit = WAIT_BOUND_US + HEARTBEAT_MARGIN_US;
    const struct {
        std::array<int64_t, WORKERS> beats;
        int64_t now;
        bool fresh;
    } cases[] = {
        {{100, 100, 100, 100}, 100, true},
        {{100, 100, 100, 100}, 100 + limit - 1, true},
        {{100, 100, 100, 100}, 100 + limit, false},
        {{0, 0, 0, 0}, 1'000 * kS, true},               // no thread started: nothing to check
        {{0, 50 * kS, 0, 0}, 50 * kS + limit, false},  // one started thread is enough
        {{9 * kS, 1 * kS, 9 * kS, 9 * kS}, 11 * kS, false},
    };
    for (const auto& c : cases) EXPECT_EQ(heartbeats_fresh(c.beats, c.now), c.fresh) << c.now;
    // The waits of every thread are capped to the bound.
    EXPECT_EQ(bounded_deadline(-1, 7), 7 + WAIT_BOUND_US);
    EXPECT_EQ(bounded_deadline(7 + WAIT_BOUND_US + 1, 7), 7 + WAIT_BOUND_US);
    EXPECT_EQ(bounded_deadline(60'007, 7), 60'007);
    EXPECT_LE(WAIT_BOUND_US, 5 * kS);
}

// The priority prefix appears only when JOURNAL_STREAM names standard output's
// device and inode; on a terminal or a pipe every line stays as it was.
TEST(JournalPrefix, OnlyWhenJournalStreamNamesTheFile) {
    const struct {
        const char* env;
        bool match;
    } cases[] = {
        {"8:12345", true}, {nullptr, false}, {"", false}, {"8:12346", false}, {"9:12345", false},
        {"8:", false}, {":12345", false}, {"8:12345x", false}, {"8;12345", false}, {"-8:12345", false},
        {"99999999999999999999999:12345", false},
    };
    for (const auto& c : cases) EXPECT_EQ(journal_stream_matches(c.env, 8, 12345), c.match) << (c.env ? c.env : "null");

    char name[] = "/tmp/corvane-journal-XXXXXX";
    const int file = mkstemp(name);
    ASSERT_GE(file, 0);
    struct stat st {};
    ASSERT_EQ(fstat(file, &st), 0);
    const std::string mine = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    const std::string other = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino + 1);
    EXPECT_TRUE(fd_is_journal_stream(file, mine.c_str()));
    EXPECT_FALSE(fd_is_journal_stream(file, other.c_str()));
    EXPECT_FALSE(fd_is_journal_stream(file, nullptr));
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    EXPECT_FALSE(fd_is_journal_stream(pipe_fds[1], mine.c_str()));
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    close(file);
    unlink(name);

    EXPECT_FALSE(log_journal());  // the tests' stdout is no journal
    EXPECT_STREQ(log_prefix(Severity::error), "");
    EXPECT_STREQ(log_prefix(Severity::warning), "");
    set_log_journal(true);
    EXPECT_STREQ(log_prefix(Severity::error), "<3>");
    EXPECT_STREQ(log_prefix(Severity::warning), "<4>");
    EXPECT_STREQ(log_prefix(Severity::info), "");
    set_log_journal(false);
}

// A fault line from two threads at once: each line whole behind its own
// prefix, never another thread's text between a prefix and its line.
TEST(JournalPrefix, LogLineKeepsEachPrefixWithItsLine) {
    constexpr int kLines = 2000;
    set_log_journal(true);
    testing::internal::CaptureStdout();
    std::thread a([] {
        for (int i = 0; i < kLines; ++i) log_line(Severity::error, "Thread %s line %d\n", "a", i);
    });
    std::thread b([] {
        for (int i = 0; i < kLines; ++i) log_line(Severity::warning, "Thread %s line %d\n", "b", i);
    });
    a.join();
    b.join();
    const std::string out = testing::internal::GetCapturedStdout();
    set_log_journal(false);
    int lines[2] = {};
    std::size_t pos = 0;
    while (pos < out.size()) {
        const std::size_t end = out.find('\n', pos);
        const std::string line = out.substr(pos, end - pos);
        const bool from_a = line.rfind("<3>Thread a line ", 0) == 0;
        const bool from_b = line.rfind("<4>Thread b line ", 0) == 0;
        ASSERT_TRUE(from_a || from_b) << line;
        ASSERT_EQ(line.find('<', 1), std::string::npos) << line;
        ++lines[from_a ? 0 : 1];
        pos = end + 1;
    }
    EXPECT_EQ(lines[0], kLines);
    EXPECT_EQ(lines[1], kLines);
    testing::internal::CaptureStdout();
    log_line(Severity::error, "Error in RptrID=[%u]\n", 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error in RptrID=[0]\n") << "off the journal, the text alone";
}

}  // namespace
}  // namespace corvane
