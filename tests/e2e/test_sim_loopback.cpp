// SPDX-License-Identifier: GPL-2.0-or-later
// The simulators against each other on the loopback interface (no daemon, no
// root): a master's call decoded by a second master, a repeater's call read by
// a second repeater. What the receiver decodes must be what the sender printed,
// so a fault of a simulator is not mistaken for one of the daemon.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "child_process.hpp"
#include "sim_record.hpp"
#include "voice_record.hpp"

namespace corvane::e2e {
namespace {

// Both ends of a repeater pair are given this same key; the master simulators are started without
// one.
constexpr const char* kKey = "1234567890123456789012345678901234567890";
// Every scheduled step has to fit in this time with room for its packets. The latest is the fifth
// position report, at 0.3 + 4 * 0.35 = 1.7 s.
constexpr double kRunTime = 2.5;

// Two loopback addresses of this process alone.
std::string address(int host) {
    // The remainder keeps the third octet within 0..249: process 1234 with host 1 gets
    // 127.77.234.1. Each test takes its own two host numbers.
    return "127.77." + std::to_string(getpid() % 250) + "." + std::to_string(host);
}

// What each simulator printed. The sender comes first here, although run_pair takes the receiver's
// arguments first.
struct Pair {
    std::vector<TimedLine> sender, receiver;
};

// go_at > 0: SIGUSR1 (the "go" event) to the sender that many seconds in.
Pair run_pair(const std::vector<std::string>& receiver_args, const std::vector<std::string>& sender_args,
              double go_at = 0) {
    ChildProcess receiver, sender;
    std::string error;
    // One origin serves both children, because the tests compare times from the sender's lines
    // with times from the receiver's.
    const Clock::time_point origin = Clock::now();
    std::vector<std::string> r{CORVANE_SIM_BIN}, s{CORVANE_SIM_BIN};
    r.insert(r.end(), receiver_args.begin(), receiver_args.end());
    s.insert(s.end(), sender_args.begin(), sender_args.end());
    for (std::vector<std::string>* argv : {&r, &s}) argv->insert(argv->end(), {"--time", std::to_string(kRunTime)});
    // The receiver starts first, ahead of the sender's earliest step. EXPECT is used because
    // gtest's ASSERT macros need a function returning void.
    EXPECT_TRUE(receiver.start({r, "", ""}, origin, error)) << error;
    EXPECT_TRUE(sender.start({s, "", ""}, origin, error)) << error;
    // Without a go_at the signal counts as already sent, so the loop never raises it.
    bool go_sent = go_at <= 0;
    // Ends when both children have exited, or after 2.5 + 5 = 7.5 s if one hangs.
    while (std::chrono::duration<double>(Clock::now() - origin).count() < kRunTime + 5 &&
           !(receiver.poll_exit() && sender.poll_exit())) {
        pump_output({&receiver, &sender}, 50);
        if (!go_sent && std::chrono::duration<double>(Clock::now() - origin).count() >= go_at) {
            sender.send_signal(SIGUSR1);
            go_sent = true;
        }
    }
    // Picks up what was written after the last pump, such as a summary line printed just before
    // exit.
    receiver.read_output();
    sender.read_output();
    return {sender.lines(), receiver.lines()};
}

TEST(SimulatorLoopback, MasterFramesDecodeToThePrintedVocoderFrames) {
    const std::string a = address(1), b = address(2);
    const Pair p = run_pair({"master", "--bind", a, "--audio-port", "47306", "--rdac-port", "47307"},
                            {"master", "--bind", b, "--audio-port", "47406", "--rdac-port", "47407", "--daemon", a,
                             "--daemon-port", "47306", "--at", "0.3:call=group,src=2620201,dst=9,superframes=1,sync,err=2/2/2+3"});
    const std::vector<Datagram> sent_d = datagrams_of(p.sender), got_d = datagrams_of(p.receiver);
    std::vector<Datagram> sent, got;
    // Voice frames are picked by their 72 bytes and by direction, so other traffic does not shift
    // the indexes used below.
    for (const Datagram& d : sent_d) if (!d.rx && d.bytes.size() == 72) sent.push_back(d);
    for (const Datagram& d : got_d) if (d.rx && d.bytes.size() == 72) got.push_back(d);
    ASSERT_EQ(sent.size(), 9u) << "sync, header, six bursts, terminator";
    ASSERT_EQ(got.size(), sent.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].bytes, sent[i].bytes);
        std::array<uint64_t, 3> printed{}, decoded{};
        // Frames whose line shows no vocoder data, such as the header, are compared by bytes
        // alone; where the sender printed some, the receiver must have too.
        if (!printed_vocoder(sent[i].what, printed)) continue;
        ASSERT_TRUE(printed_vocoder(got[i].what, decoded)) << got[i].what;
        EXPECT_EQ(decoded, printed) << "frame " << i << " (B's damaged frame is corrected)";
    }
    // Index 0 is the sync and 1 the header, so 3 is the second burst, B. The option err=2/2/2+3
    // shows up there in the middle one of its three vocoder frames.
    EXPECT_NE(got[3].what.find("errors 0+0/2+3/0+0"), std::string::npos) << got[3].what;
    // Index 6 is the fifth burst, E. The embedded link control is spread over bursts B to E, so it
    // can be read in full only here.
    EXPECT_NE(got[6].what.find("embedded LC 2620201 -> 9"), std::string::npos) << got[6].what;
}

TEST(SimulatorLoopback, RepeaterPacketsReadBackAsSent) {
    const std::string a = address(3), b = address(4);
    const Pair p = run_pair({"repeater", "--key", kKey, "--bind", a, "--port", "47500", "--daemon", b, "--daemon-port", "47501"},
                            {"repeater", "--key", kKey, "--bind", b, "--port", "47501", "--daemon", a, "--daemon-port",
                             "47500", "--at", "0.3:call=private,src=2620123,dst=77,superframes=1,headers=2,ts=1"});
    // Each packet reaches its datagram through d, so the datagrams are kept in named vectors that
    // outlive the loop below.
    const std::vector<Datagram> sent_d = datagrams_of(p.sender), got_d = datagrams_of(p.receiver);
    const std::vector<MotVoicePacket> sent = motorola_voice(sent_d, false), got = motorola_voice(got_d, true);
    // Two headers, six bursts and one terminator.
    ASSERT_EQ(sent.size(), 9u);
    ASSERT_EQ(got.size(), sent.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_TRUE(got[i].d->trailer_ok()) << got[i].d->what;
        EXPECT_EQ(got[i].d->bytes, sent[i].d->bytes);
        EXPECT_EQ(got[i].opcode, 0x81);
        EXPECT_EQ(got[i].slot & 0x20, 0) << "timeslot 1";
        std::array<uint64_t, 3> printed{};
        // Only bursts carry vocoder frames. Here the values unpacked from the received bytes are
        // held against the sender's printed ones, which equal bytes alone would not prove.
        if (got[i].kind == 10) {
            ASSERT_TRUE(printed_vocoder(sent[i].d->what, printed));
            EXPECT_EQ(got[i].vocoder, printed);
        }
    }
    // The two headers differ in the top bit of the phase byte: 0xDD has it set, 0x5D has it clear.
    EXPECT_EQ(got[0].phase, 0xDD);
    EXPECT_EQ(got[1].phase, 0x5D);
    bool summary = false;
    for (const TimedLine& l : p.receiver)
        summary = summary || l.text.find("headers 1 DD + 1 5D, 6 bursts (0 out of the A..F cycle), 1 terminator") != std::string::npos;
    EXPECT_TRUE(summary);
}

// A step timed from an event waits for it: the call "go+0.2" leaves only once
// the signal has come, the one timed from a login that never comes never does.
TEST(SimulatorLoopback, StepsTimedFromAnEventWaitForIt) {
    const std::string a = address(7), b = address(8);
    const Pair p = run_pair({"master", "--bind", a, "--audio-port", "47706", "--rdac-port", "47707"},
                            {"master", "--bind", b, "--audio-port", "47806", "--rdac-port", "47807", "--daemon", a,
                             "--daemon-port", "47706", "--at", "go+0.2:call=group,src=2620211,dst=9,superframes=1",
                             "--at", "login:call=group,src=2620212,dst=9,superframes=1"},
                            1.0);
    // Stays -1 if the event line is missing, which then fails the lower bound below.
    double go = -1;
    for (const TimedLine& l : p.sender)
        if (l.text.find("# event go at ") != std::string::npos) go = l.t;
    ASSERT_GE(go, 0.9) << "the sender saw the signal";
    std::vector<Datagram> got;
    for (const Datagram& d : datagrams_of(p.receiver))
        if (d.rx && d.bytes.size() == 72) got.push_back(d);
    // One frame fewer than in the first test, as this call does not ask for a sync. A second call
    // would double the count.
    ASSERT_EQ(got.size(), 8u) << "one call: header, six bursts, terminator";
    EXPECT_GT(got.front().t, go) << "not before the signal";
    for (const Datagram& d : got) EXPECT_NE(d.what.find("2620211 -> 9"), std::string::npos) << d.what;
    // The receiver is given no --daemon and nothing logs in at the sender, so the step waiting for
    // a login must stay unused.
    for (const TimedLine& l : p.sender) EXPECT_EQ(l.text.find("event login"), std::string::npos) << l.text;
}

// The text of each report the receiver heard: the blocks after the header,
// the first of them (which carries no text) left out.
std::vector<std::string> report_texts(const std::vector<Datagram>& heard) {
    std::vector<std::string> texts;
    int blocks = 0;
    for (const Datagram& d : heard) {
        // The exact length also guarantees that the offsets read below, up to byte 53, exist.
        if (!d.rx || d.opcode() != 0x84 || d.bytes.size() != 64) continue;
        EXPECT_TRUE(d.trailer_ok()) << d.what;
        // The low six bits of byte 30 give the kind: 6 is a header and opens a new text, 8 is a
        // block. Blocks before the first header are dropped. The post-increment skips block one,
        // so a header with four blocks yields 3 * 16 = 48 characters.
        if ((d.bytes[30] & 0x3F) == 6) {
            texts.emplace_back();
            blocks = 0;
        } else if ((d.bytes[30] & 0x3F) == 8 && !texts.empty() && blocks++ > 0) {
            texts.back().append(d.bytes.begin() + 38, d.bytes.begin() + 54);
        }
    }
    return texts;
}

TEST(SimulatorLoopback, PositionTextsPutTheFullStopsWhereTheirLayoutSays) {
    struct Case {
        const char* options;
        std::size_t stop;  // first '.' from text position 5 on; 0 for none
    };
    // The stop is the latitude's, five characters into it. With 17 the latitude fills 12..21, the
    // longitude 22..31 with its own stop at 28, and the speed 33..35.
    const Case cases[] = {
        {"auto-time-dist,lat=S3352.0612,lon=W07036.987,speed=5", 17},
        {"manual,lat=S3352.0612,lon=W07036.987,speed=5", 19},
        {"auto-time,lat=S3352.0612,lon=W07036.987,speed=5", 25},
        {"unknown,lat=S3352.0612,lon=W07036.987,speed=5", 18},
        {"ts=1,src=77,text:no stop, here", 0},
    };
    const std::string a = address(5), b = address(6);
    std::vector<std::string> sender{"repeater", "--key", kKey, "--bind", b, "--port", "47601", "--daemon", a,
                                    "--daemon-port", "47600"};
    // Reports leave 0.35 s apart in table order, so texts[i] belongs to cases[i].
    for (std::size_t i = 0; i < std::size(cases); ++i)
        sender.insert(sender.end(), {"--at", std::to_string(0.3 + 0.35 * static_cast<double>(i)) + ":position=" + cases[i].options});
    const Pair p = run_pair({"repeater", "--key", kKey, "--bind", a, "--port", "47600", "--daemon", b, "--daemon-port", "47601"},
                            sender);
    const std::vector<std::string> texts = report_texts(datagrams_of(p.receiver));
    ASSERT_EQ(texts.size(), std::size(cases));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string& t = texts[i];
        const std::size_t stop = t.find('.', 5);
        SCOPED_TRACE(cases[i].options);
        if (cases[i].stop == 0) {
            EXPECT_EQ(stop, std::string::npos);
            // The 13 characters and three zero bytes make up one block of 16, and show that the
            // comma inside the text does not end the option.
            EXPECT_EQ(t, std::string("no stop, here") + std::string(3, '\0')) << "zero-padded to one block";
            continue;
        }
        EXPECT_EQ(t.size(), 48u) << "three text blocks: the daemon parses the text once";
        // Must stop the test on a mismatch: with npos the substr calls below would throw.
        ASSERT_EQ(stop, cases[i].stop);
        EXPECT_EQ(t.substr(stop - 5, 10), "S3352.0612");
        EXPECT_EQ(t.substr(stop + 5, 10), "W07036.987");
        EXPECT_EQ(t[stop + 11], '.');
        EXPECT_EQ(t.substr(stop + 16, 3), "005");
    }
    // Checked in both directions: packets from source 77 have bit 0x20 clear, those of the other
    // reports have it set. The flag makes sure at least one packet from 77 was seen.
    bool ts1 = false;
    for (const Datagram& d : datagrams_of(p.receiver))
        if (d.rx && d.opcode() == 0x84 && d.bytes.size() > 17) {
            const bool last = d.what.find("77 -> 9") != std::string::npos;
            EXPECT_EQ((d.bytes[17] & 0x20) == 0, last) << d.what;
            ts1 = ts1 || last;
        }
    EXPECT_TRUE(ts1);
}

}  // namespace
}  // namespace corvane::e2e
