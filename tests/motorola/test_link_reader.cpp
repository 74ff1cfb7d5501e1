// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <algorithm>
#include <string>
#include <vector>

#include "motorola/control_packets.hpp"
#include "motorola/link_reader.hpp"
#include "motorola/signing.hpp"
#include "support/reader_context.hpp"
#include "support/udp.hpp"

namespace corvane {
namespace {

const uint8_t kKey[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
const uint8_t kBridge[4] = {0x00, 0x27, 0xFA, 0xC3};

using Bytes = std::vector<uint8_t>;

// A packet of body + trailer, signed with key.
Bytes signed_packet(Bytes body, const uint8_t* key = kKey) {
    const unsigned n = static_cast<unsigned>(body.size());
    body.resize(n + TRAILER_LEN);
    sign_packet(body.data(), n, key);
    return body;
}

Bytes body_of(uint8_t opcode, size_t len, uint32_t peer = 0x00010203) {
    Bytes b(len, 0);
    b[0] = opcode;
    b[1] = static_cast<uint8_t>(peer >> 24);
    b[2] = static_cast<uint8_t>(peer >> 16);
    b[3] = static_cast<uint8_t>(peer >> 8);
    b[4] = static_cast<uint8_t>(peer);
    return b;
}

Bytes as_bytes(const auto& a) { return Bytes(a.begin(), a.end()); }

class LinkReader : public testing::Test {
protected:
    test::UdpSocket daemon;      // Corvane_sock
    test::UdpSocket audio;       // the daemon's 62006 socket
    test::UdpSocket repeater;
    test::UdpSocket master;
    LinkState link;
    SharedAddress from;
    ReaderState state;
    ReaderContext ctx;
    int64_t now_us = 1'000'000;  // the reader's monotonic clock, moved by the tests
    ReaderWake wake;             // what the last turn returned

    void SetUp() override {
        sign_control_templates(kBridge, kKey);
        ctx = test::reader_context(daemon, audio, repeater, master, kKey, link, from);
        arm_keep_alive(state, now_us);
    }

    // Delivers one datagram from `sender` and runs one turn; returns the output.
    std::string turn_with(const test::UdpSocket& sender, const Bytes& packet, TurnOutcome* outcome = nullptr) {
        sender.send_to(daemon, packet);
        wait_readable();
        return run_turn(outcome);
    }
    // Loopback queues a datagram within its send; this only guards a slow machine.
    void wait_readable() {
        pollfd p{daemon.fd(), POLLIN, 0};
        poll(&p, 1, 500);
    }
    std::string run_turn(TurnOutcome* outcome = nullptr) {
        testing::internal::CaptureStdout();
        wake = link_reader_turn(state, ctx, now_us);
        if (outcome != nullptr) *outcome = wake.outcome;
        return testing::internal::GetCapturedStdout();
    }
    // A turn at the next keep-alive step (or now, when that is later); its output.
    std::string keep_alive_step() {
        now_us = std::max(now_us, state.keepalive_due_us);
        return run_turn();
    }
};

TEST_F(LinkReader, StartSendsTheRegistrationThenTheStartLine) {
    testing::internal::CaptureStdout();
    reader_start(ctx);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\033[0;33mStart Zovu           Modul  V0.01\n\033[0m");
    EXPECT_EQ(repeater.receive(), as_bytes(start));
    EXPECT_EQ(start.size(), 24u);
}

TEST_F(LinkReader, PacketsFailingVerificationAreDropped) {
    const Bytes good = signed_packet(body_of(0x42, 16));
    Bytes altered = good;
    altered.back() ^= 1;
    uint8_t other_key[20] = {};
    const Bytes foreign = signed_packet(body_of(0x42, 16), other_key);
    test::UdpSocket stranger(0, "127.0.0.2");  // not the repeater: dropped without a word
    for (const Bytes& bad : {altered, foreign, Bytes(10, 0)}) {
        EXPECT_EQ(turn_with(stranger, bad), "");
        EXPECT_EQ(state.received, -1);
        sockaddr_in a{};
        EXPECT_FALSE(from.load(a));
    }
    EXPECT_TRUE(stranger.drain().empty());
}

constexpr int64_t kSecond = 1'000'000;

TEST_F(LinkReader, FailedChecksFromTheRepeaterAreNoticedAtMostOnceAMinute) {
    now_us = 1000 * kSecond;
    arm_keep_alive(state, now_us);  // no keep-alive step in the way
    uint8_t wrong_key[20] = {0xAB};
    const Bytes foreign = signed_packet(body_of(0x97, 24), wrong_key);
    const std::string first = turn_with(repeater, foreign);
    EXPECT_NE(first.find(" 1 datagram(s) from the repeater 127.0.0.1 failed the authentication check: "
                         "NetworkKey most likely differs from the repeater's network key\n"),
              std::string::npos)
        << first;
    EXPECT_EQ(first.find("0102030405"), std::string::npos) << "never the key";
    now_us += 30 * kSecond;
    arm_keep_alive(state, now_us);
    EXPECT_EQ(turn_with(repeater, foreign), "");
    EXPECT_EQ(turn_with(repeater, foreign), "");
    now_us += 31 * kSecond;
    arm_keep_alive(state, now_us);
    EXPECT_NE(turn_with(repeater, foreign).find(" 3 datagram(s) from the repeater"), std::string::npos)
        << "the count since the last line";
    EXPECT_EQ(link.motorola_repeater_online, 0) << "still dropped";
}

TEST_F(LinkReader, RegisteringAgainIsNoticedAtMostOnceAMinute) {
    now_us = 5000 * kSecond;
    const std::string notice = "Repeater 127.0.0.1:" + std::to_string(repeater.port()) + " is silent: registering again";
    EXPECT_NE(keep_alive_step().find(notice + " (1 registration(s)"), std::string::npos);
    EXPECT_EQ(keep_alive_step(), "") << "5 s later";
    now_us += 56 * kSecond;
    EXPECT_NE(keep_alive_step().find(notice + " (2 registration(s)"), std::string::npos);
    // Heard from: no registration, no line.
    now_us += 120 * kSecond;
    arm_keep_alive(state, now_us);
    turn_with(repeater, signed_packet(body_of(0x42, 20)));
    EXPECT_EQ(keep_alive_step(), "");
    EXPECT_EQ(repeater.drain().size(), 3u + 4u) << "three registrations and four keep-alive requests";
}

TEST_F(LinkReader, AcceptedPacketSetsFromUser2) {
    turn_with(repeater, signed_packet(body_of(0x42, 6)));
    EXPECT_EQ(state.received, 16);
    sockaddr_in a{};
    ASSERT_TRUE(from.load(a));
    EXPECT_EQ(a.sin_port, repeater.addr().sin_port);
}

TEST_F(LinkReader, AnyAccepted26BytePacketAsksForThePeerList) {
    for (uint8_t opcode : {0x91, 0x99, 0x42}) {
        turn_with(repeater, signed_packet(body_of(opcode, 16)));
        EXPECT_EQ(repeater.receive(), as_bytes(start2)) << int(opcode);
    }
    Bytes forged = signed_packet(body_of(0x91, 16));
    forged[20] ^= 0xFF;
    turn_with(repeater, forged);
    EXPECT_TRUE(repeater.drain().empty());
}

TEST_F(LinkReader, KeepAliveReplyMarksTheRepeaterAliveOnlyWhenLongerThan16) {
    turn_with(repeater, signed_packet(body_of(0x97, 6)));  // 16 bytes
    EXPECT_EQ(link.motorola_repeater_online, 0);
    EXPECT_EQ(turn_with(repeater, signed_packet(body_of(0x97, 7))), "");  // 17 bytes
    EXPECT_EQ(link.motorola_repeater_online, 20);
}

TEST_F(LinkReader, KeepAliveRequestIsLoggedNotAnswered) {
    EXPECT_EQ(turn_with(repeater, signed_packet(body_of(0x96, 14))),
              "Master keep alive request from master\nLen 24\n");
    EXPECT_TRUE(repeater.drain().empty());
}

Bytes peer_list(uint8_t list_len, int entries_present, uint32_t sender = 0x00010203) {
    Bytes b = body_of(0x93, 7 + 11 * entries_present, sender);
    b[6] = list_len;
    for (int k = 0; k < entries_present; ++k) {
        uint8_t* e = &b[7 + 11 * k];
        e[3] = static_cast<uint8_t>(k + 1);
        e[4] = 192; e[5] = 0; e[6] = 2; e[7] = static_cast<uint8_t>(10 + k);
        e[8] = 0xC3; e[9] = 0x50;  // 50000
    }
    return signed_packet(b);
}

std::string entry_lines(int k) {
    return "PEER" + std::to_string(k) + "-ID:" + std::to_string(k) + "\nPEER" + std::to_string(k) +
           "-IP = 192.0.2." + std::to_string(9 + k) + " \nPEER" + std::to_string(k) + "-Port = 50000\n\n";
}

TEST_F(LinkReader, PeerListOfTwoIsPrintedAndTheReaderCarriesOn) {
    TurnOutcome o{};
    const Bytes p = peer_list(22, 2);
    const std::string len = std::to_string(p.size());
    EXPECT_EQ(turn_with(repeater, p, &o), "len master peer " + len + "\nMaster peer list reply\nLen " + len +
                                              "\nSRC-ID:66051\n" + entry_lines(1) + entry_lines(2));
    EXPECT_EQ(o, TurnOutcome::carry_on);
    EXPECT_EQ(turn_with(repeater, peer_list(10, 0), &o).find("PEER"), std::string::npos);
    EXPECT_EQ(o, TurnOutcome::carry_on);
}

TEST_F(LinkReader, PeerListOfThreeStopsTheDaemon) {
    TurnOutcome o{};
    const std::string out = turn_with(repeater, peer_list(33, 3), &o);
    EXPECT_EQ(o, TurnOutcome::stop);
    const std::string tail = entry_lines(3) + "\nTOO MANY PEERS IN NETWORK! (3)\nProgram stopped.\n";
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

TEST_F(LinkReader, InTheDaemonTheStopLinesStayTheLogsLast) {
    // As the thread body runs it: the stop holds standard output, so a line
    // another thread prints before the _exit never follows "Program stopped.".
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        ctx.stop_holds_log = true;
        repeater.send_to(daemon, peer_list(33, 3));
        wait_readable();
        wake = link_reader_turn(state, ctx, now_us);
        std::atomic<bool> printed{false};
        std::thread other([&printed] {
            std::printf("a start-up line\n");
            printed = true;
        });
        other.detach();
        // With the lock free the other line is out within microseconds; a
        // loaded machine can only make it later, never make this fail falsely.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const bool stopped = wake.outcome == TurnOutcome::stop;
        std::fflush(stdout);
        _exit(stopped && !printed ? 0 : 1);
    }
    close(out[1]);
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << got;
    const std::string last = "Program stopped.\n";
    ASSERT_GE(got.size(), last.size());
    EXPECT_EQ(got.substr(got.size() - last.size()), last) << got;
}

TEST_F(LinkReader, AnnouncedEntriesOutsideThePacketAreNotRead) {
    TurnOutcome o{};
    const std::string out = turn_with(repeater, peer_list(44, 1), &o);
    EXPECT_NE(out.find(entry_lines(1)), std::string::npos);
    EXPECT_EQ(out.find("PEER2"), std::string::npos);
    EXPECT_NE(out.find("Peer list announces 4 entries, only 1 lie within the 28 bytes received\n"),
              std::string::npos);
    EXPECT_EQ(o, TurnOutcome::stop);  // the stop still counts the announced entries
}

TEST_F(LinkReader, PeerRequestsAreAnsweredAtTheSendersAddress) {
    test::UdpSocket second_peer;
    const std::string port_free_ip = "127.0.0.1";
    EXPECT_EQ(turn_with(second_peer, signed_packet(body_of(0x94, 9, 0xFFFFFFFE))),
              "Login PEER-ID:-2 from IP:" + port_free_ip + "\n");
    EXPECT_EQ(second_peer.receive(), as_bytes(peer_95));
    sockaddr_in a{};
    ASSERT_TRUE(from.load(a));
    EXPECT_EQ(a.sin_port, second_peer.addr().sin_port);

    EXPECT_EQ(turn_with(second_peer, signed_packet(body_of(0x98, 10, 0x80000000))),
              "Send 99 PEER-ID:-2147483648 IP:127.0.0.1\n");
    EXPECT_EQ(second_peer.receive(), as_bytes(peer_99));
    EXPECT_TRUE(repeater.drain().empty());
}

TEST_F(LinkReader, KeepAliveEveryFiveSecondsAndAOnlyWhileLoggedIn) {
    state.heard_repeater = true;  // no re-registration in this test
    const int64_t start = now_us;
    run_turn();
    EXPECT_EQ(wake.next_us, start + 5 * kSecond) << "nothing queued: sleep until the step";
    now_us = start + 5 * kSecond - 1;
    run_turn();
    EXPECT_TRUE(repeater.drain().empty()) << "a microsecond early";
    now_us += 1;
    run_turn();
    EXPECT_EQ(repeater.drain(), std::vector<Bytes>{as_bytes(start_hb)});
    EXPECT_TRUE(master.drain().empty());
    EXPECT_EQ(wake.next_us, start + 10 * kSecond);

    link.master_online = 1;
    link.motorola_repeater_online = 20;
    state.heard_repeater = true;
    EXPECT_EQ(keep_alive_step(), "");
    EXPECT_EQ(repeater.drain(), std::vector<Bytes>{as_bytes(start_hb)});
    EXPECT_EQ(master.drain(), std::vector<Bytes>{Bytes{0x41}});
}

// The steps keep to a 5 s grid: a turn that runs late does not push the next
// one back, and after a long stall one step goes out, not the missed ones.
TEST_F(LinkReader, KeepAliveStepsKeepTheirGrid) {
    link.motorola_repeater_online = 20;
    const int64_t start = now_us;
    struct Case {
        int64_t turn_at;  // after start
        std::size_t requests;
        int64_t next_due;  // after start
    };
    for (const Case& c : {Case{5'300'000, 1, 10 * kSecond},    // 300 ms late
                          Case{10 * kSecond, 1, 15 * kSecond},  // on time again
                          Case{47 * kSecond, 1, 52 * kSecond},  // stalled for 32 s: once, then a new grid
                          Case{51'999'999, 0, 52 * kSecond}}) {
        now_us = start + c.turn_at;
        run_turn();
        EXPECT_EQ(repeater.drain().size(), c.requests) << "turn at " << c.turn_at;
        EXPECT_EQ(wake.next_us, start + c.next_due) << "turn at " << c.turn_at;
    }
}

// Every queued datagram is handled in one turn, in arrival order, at most
// READS_PER_TURN of them; a cut-short turn asks to run again at once.
TEST_F(LinkReader, OneTurnHandlesEveryQueuedDatagramInArrivalOrder) {
    std::array<test::UdpSocket, 3> peers;
    peers[0].send_to(daemon, Bytes{});  // an empty datagram is read and dropped; the batch goes on
    std::string expected;
    for (std::size_t i = 0; i < peers.size(); ++i) {
        const uint32_t id = 0x100 + static_cast<uint32_t>(i);
        peers[i].send_to(daemon, signed_packet(body_of(0x94, 9, id)));
        expected += "Login PEER-ID:" + std::to_string(id) + " from IP:127.0.0.1\n";
    }
    wait_readable();
    EXPECT_EQ(run_turn(), expected);
    for (const test::UdpSocket& p : peers) EXPECT_EQ(p.receive(), as_bytes(peer_95));
    sockaddr_in a{};
    ASSERT_TRUE(from.load(a));
    EXPECT_EQ(a.sin_port, peers.back().addr().sin_port) << "the last one handled is the last one sent";
    EXPECT_EQ(wake.next_us, state.keepalive_due_us);

    const Bytes reply = signed_packet(body_of(0x97, 14));
    for (int i = 0; i < READS_PER_TURN + 5; ++i) repeater.send_to(daemon, reply);
    wait_readable();
    run_turn();
    EXPECT_EQ(wake.next_us, now_us) << "the batch was cut short: more wait";
    link.motorola_repeater_online = 0;
    run_turn();
    EXPECT_EQ(link.motorola_repeater_online, REPEATER_ALIVE_SECONDS) << "the rest in the next turn";
    EXPECT_EQ(wake.next_us, state.keepalive_due_us) << "and the socket is empty";
}

// A flood of wrong trailers from the repeater's own address, queued when the
// step falls due: the step goes out in the first turn, not after the flood.
TEST_F(LinkReader, FloodDoesNotHoldUpADueKeepAliveStep) {
    state.heard_repeater = true;
    uint8_t wrong_key[20] = {0x5A};
    const Bytes forged = signed_packet(body_of(0x97, 14), wrong_key);
    for (int i = 0; i < READS_PER_TURN + 10; ++i) repeater.send_to(daemon, forged);
    wait_readable();
    now_us = state.keepalive_due_us;
    testing::internal::CaptureStdout();
    wake = link_reader_turn(state, ctx, now_us);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(repeater.drain(), std::vector<Bytes>{as_bytes(start_hb)});
    EXPECT_EQ(wake.next_us, now_us);
    EXPECT_EQ(link.motorola_repeater_online, 0);
}

TEST_F(LinkReader, SilentRepeaterIsAskedToRegisterAgain) {
    // Nothing heard since the start and the repeater not alive: register again.
    keep_alive_step();
    EXPECT_EQ(repeater.drain(), (std::vector<Bytes>{as_bytes(start), as_bytes(start_hb)}));

    // A packet from the repeater since the last step: keep-alive only.
    turn_with(repeater, signed_packet(body_of(0x42, 16)));
    repeater.drain();
    keep_alive_step();
    EXPECT_EQ(repeater.drain(), std::vector<Bytes>{as_bytes(start_hb)});

    // The repeater alive: keep-alive only, even when nothing came.
    link.motorola_repeater_online = 5;
    keep_alive_step();
    EXPECT_EQ(repeater.drain(), std::vector<Bytes>{as_bytes(start_hb)});

    // A packet from another peer does not count as the repeater.
    link.motorola_repeater_online = 0;
    test::UdpSocket other(0, "127.0.0.2");  // another host than the repeater
    turn_with(other, signed_packet(body_of(0x42, 7)));
    keep_alive_step();
    EXPECT_EQ(repeater.drain(), (std::vector<Bytes>{as_bytes(start), as_bytes(start_hb)}));
}

// A voice converter that drops every packet it is handed.
struct DropAll {
    int handed = 0;
    static bool handle(DropAll& self, std::span<const uint8_t>, const ReaderContext&) {
        ++self.handed;
        return true;
    }
};

TEST_F(LinkReader, DroppedPacketPostponesTheKeepAliveStep) {
    DropAll drop_all;
    ctx.hooks.voice = PacketHook::bind<DropAll::handle>(drop_all);
    state.heard_repeater = true;
    now_us = state.keepalive_due_us;
    const Bytes dropped = signed_packet(body_of(0x80, 16));
    std::copy(dropped.begin(), dropped.end(), state.sendBuffer.begin());
    link_reader_handle(state, ctx, repeater.addr(), static_cast<int>(dropped.size()), now_us);
    EXPECT_EQ(state.keepalive_due_us, now_us);
    EXPECT_TRUE(repeater.drain().empty()) << "a drop skips the 26-byte and keep-alive steps";
    EXPECT_EQ(drop_all.handed, 1);
    // In a turn the handling without a datagram after the batch makes up for it.
    turn_with(repeater, dropped);
    EXPECT_EQ(repeater.drain(), std::vector<Bytes>{as_bytes(start_hb)});
}

}  // namespace
}  // namespace corvane
