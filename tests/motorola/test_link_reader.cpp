// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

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

    void SetUp() override {
        sign_control_templates(kBridge, kKey);
        ctx = test::reader_context(daemon, audio, repeater, master, kKey, link, from);
    }

    // Delivers one datagram from `sender` and runs one turn; returns the output.
    std::string turn_with(const test::UdpSocket& sender, const Bytes& packet, TurnOutcome* outcome = nullptr) {
        sender.send_to(daemon, packet);
        pollfd p{daemon.fd(), POLLIN, 0};
        poll(&p, 1, 500);
        return run_turn(outcome);
    }
    std::string run_turn(TurnOutcome* outcome = nullptr) {
        testing::internal::CaptureStdout();
        const TurnOutcome o = link_reader_turn(state, ctx);
        if (outcome != nullptr) *outcome = o;
        return testing::internal::GetCapturedStdout();
    }
    void run_turns(int n) {
        for (int i = 0; i < n; ++i) link_reader_turn(state, ctx);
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

int64_t fake_now = 0;
int64_t fake_clock() { return fake_now; }

TEST_F(LinkReader, FailedChecksFromTheRepeaterAreNoticedAtMostOnceAMinute) {
    ctx.now_s = fake_clock;
    fake_now = 1000;
    uint8_t wrong_key[20] = {0xAB};
    const Bytes foreign = signed_packet(body_of(0x97, 24), wrong_key);
    const std::string first = turn_with(repeater, foreign);
    EXPECT_NE(first.find(" 1 datagram(s) from the repeater 127.0.0.1 failed the authentication check: "
                         "NetworkKey most likely differs from the repeater's network key\n"),
              std::string::npos)
        << first;
    EXPECT_EQ(first.find("0102030405"), std::string::npos) << "never the key";
    fake_now += 30;
    EXPECT_EQ(turn_with(repeater, foreign), "");
    EXPECT_EQ(turn_with(repeater, foreign), "");
    fake_now += 31;
    EXPECT_NE(turn_with(repeater, foreign).find(" 3 datagram(s) from the repeater"), std::string::npos)
        << "the count since the last line";
    EXPECT_EQ(link.motorola_repeater_online, 0) << "still dropped";
}

TEST_F(LinkReader, RegisteringAgainIsNoticedAtMostOnceAMinute) {
    ctx.now_s = fake_clock;
    fake_now = 5000;
    auto keep_alive_step = [&] {
        testing::internal::CaptureStdout();
        run_turns(1000);
        return testing::internal::GetCapturedStdout();
    };
    const std::string notice = "Repeater 127.0.0.1:" + std::to_string(repeater.port()) + " is silent: registering again";
    EXPECT_NE(keep_alive_step().find(notice + " (1 registration(s)"), std::string::npos);
    fake_now += 5;
    EXPECT_EQ(keep_alive_step(), "");
    fake_now += 56;
    EXPECT_NE(keep_alive_step().find(notice + " (2 registration(s)"), std::string::npos);
    // Heard from: no registration, no line.
    fake_now += 120;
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

TEST_F(LinkReader, KeepAliveEveryThousandTurnsAndAOnlyWhileLoggedIn) {
    state.heard_repeater = true;  // no re-registration in this test
    run_turns(999);
    EXPECT_TRUE(repeater.drain().empty());
    run_turns(1);
    EXPECT_EQ(repeater.drain(), std::vector<Bytes>{as_bytes(start_hb)});
    EXPECT_TRUE(master.drain().empty());

    link.master_online = 1;
    link.motorola_repeater_online = 20;
    run_turns(1000);
    EXPECT_EQ(repeater.drain(), std::vector<Bytes>{as_bytes(start_hb)});
    EXPECT_EQ(master.drain(), std::vector<Bytes>{Bytes{0x41}});
}

TEST_F(LinkReader, SilentRepeaterIsAskedToRegisterAgain) {
    // Nothing heard since the start and the repeater not alive: register again.
    run_turns(1000);
    EXPECT_EQ(repeater.drain(), (std::vector<Bytes>{as_bytes(start), as_bytes(start_hb)}));

    // A packet from the repeater since the last step: keep-alive only.
    turn_with(repeater, signed_packet(body_of(0x42, 16)));
    repeater.drain();
    run_turns(999);
    EXPECT_EQ(repeater.drain(), std::vector<Bytes>{as_bytes(start_hb)});

    // The repeater alive: keep-alive only, even when nothing came.
    link.motorola_repeater_online = 5;
    run_turns(1000);
    EXPECT_EQ(repeater.drain(), std::vector<Bytes>{as_bytes(start_hb)});

    // A packet from another peer does not count as the repeater.
    link.motorola_repeater_online = 0;
    test::UdpSocket other(0, "127.0.0.2");  // another host than the repeater
    turn_with(other, signed_packet(body_of(0x42, 7)));
    run_turns(999);
    EXPECT_EQ(repeater.drain(), (std::vector<Bytes>{as_bytes(start), as_bytes(start_hb)}));
}

TEST_F(LinkReader, DroppedPacketPostponesTheKeepAliveStep) {
    ctx.hooks.voice.handle = [](void*, std::span<const uint8_t>, const ReaderContext&) { return true; };
    state.heard_repeater = true;
    run_turns(999);
    turn_with(repeater, signed_packet(body_of(0x80, 16)));  // 1000th turn, dropped
    EXPECT_EQ(state.turns, 1000);
    EXPECT_TRUE(repeater.drain().empty()) << "a drop skips the 26-byte and keep-alive steps";
    run_turns(1);
    EXPECT_EQ(repeater.drain(), std::vector<Bytes>{as_bytes(start_hb)});
}

}  // namespace
}  // namespace corvane
