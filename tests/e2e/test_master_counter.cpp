// SPDX-License-Identifier: GPL-2.0-or-later
// A master that counts its frames in byte 4 alone, end to end: across
// 255 -> 0 -> 1 every burst arrives and no "Ferr" line is printed; with its 0
// lost, the one skip is reported as "Ferr: 255 1" and the repeater gets a
// stand-in numbered 0 in its place.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "expected.hpp"
#include "live_run.hpp"
#include "record_queries.hpp"
#include "voice_record.hpp"

namespace corvane::e2e {
namespace {

constexpr uint32_t kWholeSrc = 2620901, kLostZeroSrc = 2620902;
constexpr double kWait = 60;

// Both calls again and again, 4 s apart in turn, for as long as the run lasts.
void play(LiveRun& run, LiveResult& r) {
    if (!run.start_sim("master", "master",
                       {"--at", "3+8x15:call=group,src=2620901,dst=9,superframes=2,pn=250,pn8,seed=91", "--at",
                        "7+8x15:call=private,src=2620902,dst=2620903,superframes=2,pn=250,pn8,skip0,seed=92"}) ||
        !run.start_sim("repeater", "repeater", {}) || !run.start_daemon())
        return;
    // Logged in: the repeater has answered, so the daemon knows where to send.
    if ((r.marks["login"] = run.wait_for("master", "login or keep-alive", kWait)) < 0) return;
    for (const char* src : {"2620901", "2620902"}) {
        const double start = run.wait_for("master", std::string("call starts: ") + (src[6] == '1' ? "group " : "private ") + src,
                                          kWait, r.marks["login"]);
        if (run.wait_for("master", "call sent: ", kWait, start) < 0) return;
    }
    run.settle(1);
}

const bool registered = add_live_plan({"MasterCounter", config_text(), 120, play});

using MasterCounter = LiveRunTest;

// The first call of `src` the master started after the login.
PlayedCall call_of(const LiveResult& r, uint32_t src) {
    double after = r.mark("login");
    for (;;) {
        const PlayedCall c = call_after(r.of("master"), after);
        if (c.started < 0) return c;
        for (const TimedLine& l : r.of("master"))
            if (l.t == c.started && l.text.find(std::to_string(src)) != std::string::npos) return c;
        after = c.started;
    }
}

std::vector<std::string> ferr_between(const LiveResult& r, double from, double to) {
    std::vector<std::string> out;
    for (const TimedLine& l : r.of("daemon"))
        if (l.t >= from && l.t <= to && l.text.rfind("Ferr: ", 0) == 0) out.push_back(l.text);
    return out;
}

std::vector<uint16_t> heard(const LiveResult& r, uint32_t src, const PlayedCall& c) {
    std::set<uint16_t> numbers;
    for (const MotVoicePacket& p : with_source(motorola_voice(r.datagrams("repeater"), true), src))
        if (p.d->t >= c.started - 0.5 && p.d->t <= c.sent + 1) numbers.insert(p.packet);
    return {numbers.begin(), numbers.end()};
}

TEST_F(MasterCounter, AcrossZeroEveryBurstArrivesAndNoSkipIsReported) {
    const LiveResult& r = result();
    const PlayedCall c = call_of(r, kWholeSrc);
    ASSERT_GT(c.sent, 0);
    ASSERT_EQ(c.first, 250);
    EXPECT_EQ(heard(r, kWholeSrc, c), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 250, 251, 252, 253, 254, 255}))
        << "header, 12 bursts and the terminator, numbered in byte 4 alone";
    EXPECT_TRUE(ferr_between(r, c.started, c.sent + 0.5).empty());
}

TEST_F(MasterCounter, ALostZeroIsTheOneSkip) {
    const LiveResult& r = result();
    const PlayedCall c = call_of(r, kLostZeroSrc);
    ASSERT_GT(c.sent, 0);
    EXPECT_EQ(heard(r, kLostZeroSrc, c), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 250, 251, 252, 253, 254, 255}))
        << "the lost 0 stood in for, numbered in byte 4 alone";
    EXPECT_EQ(ferr_between(r, c.started, c.sent + 0.5), std::vector<std::string>{"Ferr: 255 1"});
}

}  // namespace
}  // namespace corvane::e2e
