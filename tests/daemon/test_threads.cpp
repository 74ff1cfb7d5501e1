// SPDX-License-Identifier: GPL-2.0-or-later
// The daemon's threads in one process, each running its real turn function at
// the same time as the others: the link state written by the supervisor and
// the workers, fromUser2 stored by the link reader and loaded by the master
// voice reader, the per-thread HMAC states (the reader verifies while the master
// reader signs) and the shared sockets. Built for the tsan preset; every test
// also checks what came out, so it fails without the sanitizer too.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "auth/openssl_ref.hpp"
#include "bridge/motorola_to_master.hpp"
#include "bridge/test_master_reader_support.hpp"
#include "core/monotonic.hpp"
#include "core/wakeup.hpp"
#include "daemon/supervisor.hpp"
#include "master/keepalive.hpp"
#include "master/rdac.hpp"
#include "motorola/control_packets.hpp"
#include "motorola/link_reader.hpp"
#include "motorola/opcodes.hpp"
#include "support/reader_context.hpp"

namespace corvane::test {
namespace {

constexpr std::time_t kNow = 1'700'000'000;
const Bytes kKeyBytes(kKey, kKey + NETWORK_KEY_LEN);

// Signed by OpenSSL, so the daemon's own signing is checked, not trusted.
Bytes signed_by_peer(Bytes body) {
    const Digest mac = ref_hmac(kKeyBytes, body);
    body.insert(body.end(), mac.begin(), mac.begin() + TRAILER_LEN);
    return body;
}
bool trailer_ok(const Bytes& p) {
    if (p.size() <= TRAILER_LEN) return false;
    const Digest mac = ref_hmac(kKeyBytes, p.data(), p.size() - TRAILER_LEN);
    return std::equal(mac.begin(), mac.begin() + TRAILER_LEN, p.end() - TRAILER_LEN);
}

Bytes keep_alive_reply() {
    Bytes body(14, 0);
    body[0] = OP_KEEP_ALIVE_REPLY;
    put_be<4>(body.data() + 1, 1);
    return signed_by_peer(body);
}

// A Motorola call on timeslot 2 as the repeater sends it (header, 18 bursts,
// terminator), numbered from `first`; the trailers are left to the caller.
std::vector<Bytes> motorola_call_bodies(uint16_t first, unsigned seed) {
    std::mt19937 gen(seed);
    auto with_fields = [](Bytes p, uint16_t number) {
        p[MOT_OPCODE] = OP_GROUP_VOICE;
        put_be<3>(p.data() + MOT_SOURCE_ID, 2620123);
        put_be<3>(p.data() + MOT_DESTINATION_ID, 9);
        put_be<2>(p.data() + MOT_PACKET_NUMBER, number);
        p.resize(p.size() - TRAILER_LEN);
        return p;
    };
    std::vector<Bytes> call;
    Bytes header(Voice_zovu66.begin(), Voice_zovu66.end());
    header[MOT_PHASE] = MOT_PHASE_FIRST_HEADER;
    call.push_back(with_fields(header, first++));
    for (int i = 0; i < 18; ++i) {
        Bytes p = i % 6 == 0 ? Bytes(Voice_zovu_A.begin(), Voice_zovu_A.end())
                             : Bytes(Voice_zovu_B.begin(), Voice_zovu_B.end());
        for (std::size_t b = 0; b < 19; ++b) p[MOT_VOCODER + b] = static_cast<uint8_t>(gen());
        call.push_back(with_fields(p, first++));
    }
    call.push_back(with_fields(Bytes(Voice_zovu64.begin(), Voice_zovu64.end()), first));
    return call;
}

// Master frames of a call: header, `bursts` bursts A..F, terminator.
std::vector<VoiceFrame> master_call(uint16_t first, int bursts, unsigned seed) {
    const CallIds ids;
    std::vector<VoiceFrame> call;
    call.push_back(master_header(ids, first++));
    for (int i = 0; i < bursts; ++i) call.push_back(master_burst(i % 6, ids, first++, vocoders(seed + i)));
    call.push_back(master_terminator(ids, first));
    return call;
}

// The identification pairs leave from `audio` (62006) for `master_rdac`.
RdacContext rdac_context(const UdpSocket& audio, const UdpSocket& master_rdac, LinkState& link) {
    RdacContext ctx;
    ctx.audio_sock = audio.fd();
    ctx.master_rdac = master_rdac.addr();
    ctx.master_ip = master_rdac.addr().sin_addr.s_addr;
    ctx.link = &link;
    return ctx;
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::size_t count_len(const std::vector<Bytes>& all, std::size_t len) {
    return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const Bytes& d) { return d.size() == len; }));
}

// ---- link state --------------------------------------------------------------

// The supervisor, the link reader's keep-alive replies, the master voice
// reader's one-byte answers and the identification turns run side by side in
// lock-step rounds: within a round all four touch the link state at once, in
// any order. The reader's reply and the answer refresh the counters every
// round, so whatever the order the outcome is fixed: one login, one cycle of
// four identification pairs, two keep-alive steps of the reader, and counters
// that stay within their ranges throughout (watched by a fifth thread). Each
// worker runs on a fake clock of its own that steps on with the rounds.
TEST(LinkStateThreads, SupervisorAndWorkersWriteAtOnce) {
    constexpr int kRounds = 2100;
    constexpr int64_t kReaderStepUs = 5'000;   // keep-alive steps at rounds 1000 and 2000
    constexpr int64_t kRdacStepUs = 20'000;    // the four 6 s pauses within 1300 rounds
    UdpSocket audio, daemon, master, master_rdac, repeater;
    sign_control_templates(kBridge.data(), kKey);
    LinkState link;
    SharedAddress from;

    ReaderState reader;
    arm_keep_alive(reader, 0);
    const ReaderContext rctx = reader_context(daemon, audio, repeater, master, kKey, link, from);
    const Bytes reply = keep_alive_reply();
    std::copy(reply.begin(), reply.end(), reader.sendBuffer.begin());
    int64_t reader_now = 0, rdac_now = 0;

    MasterReaderState answerer;
    MasterReaderContext mctx;
    mctx.master_ip = master.addr().sin_addr.s_addr;
    mctx.link = &link;
    answerer.v2m_Buffer[0] = MASTER_LOGIN;

    const RdacPackets pair{rdac225_template, rdac71_template};
    const RdacContext dctx = rdac_context(audio, master_rdac, link);
    RdacState rdac;

    std::barrier round(4);
    std::atomic<bool> done{false};
    std::atomic<int> out_of_range{0};
    auto in_rounds = [&](auto turn) {
        return std::thread([&round, turn] {
            for (int r = 0; r < kRounds; ++r) {
                turn();
                round.arrive_and_wait();
            }
        });
    };
    testing::internal::CaptureStdout();
    std::thread watcher([&] {
        while (!done.load()) {
            const int32_t online = link.master_online, timer = link.master_timer,
                          repeater_online = link.motorola_repeater_online, rdac = link.Start_rdac;
            if (online < 0 || online > 1 || timer < 0 || timer > 30 || repeater_online < 0 ||
                repeater_online > REPEATER_ALIVE_SECONDS || rdac < 0 || rdac > 5)
                ++out_of_range;
        }
    });
    std::vector<std::thread> threads;
    threads.push_back(in_rounds([&] { supervisor_turn(link, audio.fd(), master.addr(), "127.0.0.1", kNow, -1); }));
    threads.push_back(in_rounds([&] {
        reader_now += kReaderStepUs;
        link_reader_handle(reader, rctx, repeater.addr(), static_cast<int>(reply.size()), reader_now);
    }));
    threads.push_back(in_rounds([&] { master_reader_handle(answerer, mctx, master.addr(), 1); }));
    threads.push_back(in_rounds([&] {
        rdac_now += kRdacStepUs;
        rdac_turn(pair, rdac, dctx, rdac_now);
    }));
    for (auto& t : threads) t.join();
    done = true;
    watcher.join();
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(out_of_range.load(), 0);
    EXPECT_EQ(link.master_online.load(), 1);
    EXPECT_GE(link.master_timer.load(), MASTER_ANSWER_TIMER - 1);
    EXPECT_LE(link.master_timer.load(), MASTER_ANSWER_TIMER);
    EXPECT_GE(link.motorola_repeater_online.load(), REPEATER_ALIVE_SECONDS - 1);
    EXPECT_EQ(link.Start_rdac.load(), 0);
    EXPECT_EQ(count_of(out, "Sende Anmeldung an DMR Master  IP:127.0.0.1\n"), 1u) << out;
    for (const char* line : {"Local_Repeater_rdac 2\n", "Local_Repeater_rdac 3\n", "Local_Repeater_rdac 4\n",
                             "Local_Repeater_rdac 0\n"})
        EXPECT_EQ(count_of(out, line), 1u) << line;

    // From the shared 62006 socket: the login and two keep-alives, then four pairs.
    const auto at_master = master.drain();
    ASSERT_EQ(at_master.size(), 3u);
    for (const Bytes& d : at_master) EXPECT_EQ(d, Bytes{MASTER_LOGIN});
    const auto pairs = master_rdac.drain();
    ASSERT_EQ(pairs.size(), 8u);
    for (std::size_t i = 0; i < pairs.size(); ++i)
        EXPECT_EQ(pairs[i].size(), i % 2 == 0 ? RDAC225_LEN : RDAC71_LEN) << i;
    // The reader's two keep-alive requests, signed; no registration, the repeater never fell silent.
    const auto at_repeater = repeater.drain();
    ASSERT_EQ(at_repeater.size(), 2u);
    for (const Bytes& d : at_repeater) {
        EXPECT_EQ(d, Bytes(start_hb.begin(), start_hb.end()));
        EXPECT_TRUE(trailer_ok(d));
    }
}

// ---- both readers, the supervisor and the identification at once ------------

// Datagrams collected from a set of sockets by one thread while the others run.
class Collector {
public:
    explicit Collector(std::vector<const UdpSocket*> sockets) : sockets_(std::move(sockets)), got_(sockets_.size()) {
        thread_ = std::thread([this] { run(); });
    }
    // Stops after a last quiet 50 ms; the datagrams of socket i.
    std::vector<std::vector<Bytes>> finish() {
        stop_ = true;
        thread_.join();
        return got_;
    }

private:
    void run() {
        std::vector<pollfd> p;
        for (const UdpSocket* s : sockets_) p.push_back({s->fd(), POLLIN, 0});
        for (;;) {
            const bool stopping = stop_.load();
            const int n = poll(p.data(), p.size(), stopping ? 50 : 10);
            if (n <= 0 && stopping) return;
            for (std::size_t i = 0; i < p.size(); ++i) {
                if ((p[i].revents & POLLIN) == 0) continue;
                Bytes d = sockets_[i]->receive(0);
                got_[i].push_back(std::move(d));
            }
        }
    }
    std::vector<const UdpSocket*> sockets_;
    std::vector<std::vector<Bytes>> got_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Two repeater-side peers on different addresses take turns sending signed
// voice packets, so the link reader stores one or the other in fromUser2 for
// nearly every packet, while the master voice reader converts the master's
// calls and sends each packet to whatever fromUser2 holds. A torn copy (the
// address of one peer, the port of the other) would go to a trap socket. The
// supervisor logs in and the identification thread sends its pairs from the
// same 62006 socket the reader sends its master frames from and the master
// reader reads.
class BridgeThreads : public testing::Test {
protected:
    static constexpr int kMotorolaCalls = 4;  // 20 packets each
    static constexpr int kMasterCalls = 4;
    static constexpr int kMasterBursts = 12;  // per call, with header and terminator

    UdpSocket motorola;  // Corvane_sock: read by the reader, sent on by the master reader
    UdpSocket audio;     // 62006: read by the master reader, sent on by the reader, supervisor, rdac
    UdpSocket master, master_rdac;
    UdpSocket peer_a{0, "127.0.0.2"};
    UdpSocket peer_b{0, "127.0.0.3"};
    UdpSocket trap_a{peer_b.port(), "127.0.0.2"};  // peer_a's address with peer_b's port
    UdpSocket trap_b{peer_a.port(), "127.0.0.3"};
    LinkState link;
    SharedAddress from;
    MotorolaToMasterSlots m2m;

    void SetUp() override {
        init_Golay_23_12();
        sign_control_templates(kBridge.data(), kKey);
        FakeClock::reset(5'000'000, kNow);  // the master reader's own: no real pacing sleeps
        // The trap ports are taken from the peers; another process holding one is not our fault.
        if (trap_a.port() != peer_b.port() || trap_b.port() != peer_a.port()) GTEST_SKIP() << "trap port in use";
        timeval wait{1, 0};  // a lost datagram ends the master reader's loop instead of hanging it
        setsockopt(audio.fd(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        from.store(peer_a.addr());
    }
};

// The converter's hook, counting the voice packets the reader accepted.
struct CountedVoice {
    MotorolaToMasterSlots* m2m;
    std::atomic<std::size_t> accepted{0};
    static bool handle(CountedVoice& c, std::span<const uint8_t> packet, const ReaderContext& ctx) {
        ++c.accepted;
        return motorola_voice_hook(*c.m2m, packet, ctx);
    }
};

TEST_F(BridgeThreads, BothReadersSupervisorAndRdacShareSocketsAndAddress) {
    // What the peers send, made and signed before any thread starts.
    std::vector<Bytes> motorola_in;  // every 5th a keep-alive reply, which keeps the repeater alive
    std::vector<uint16_t> motorola_numbers;
    const Bytes reply = keep_alive_reply();
    for (int c = 0; c < kMotorolaCalls; ++c)
        for (const Bytes& body : motorola_call_bodies(static_cast<uint16_t>(100 + 20 * c), 7 + c)) {
            if (motorola_in.size() % 5 == 0) motorola_in.push_back(reply);
            motorola_numbers.push_back(pkt_number(body));
            motorola_in.push_back(signed_by_peer(body));
        }
    std::vector<Bytes> master_in;  // every 4th a one-byte answer
    std::size_t master_frames = 0;
    for (int c = 0; c < kMasterCalls; ++c)
        for (const VoiceFrame& f : master_call(static_cast<uint16_t>(1000 + 20 * c), kMasterBursts, 3 + c)) {
            if (master_in.size() % 4 == 0) master_in.push_back(Bytes{MASTER_LOGIN});
            master_in.emplace_back(f.begin(), f.end());
            ++master_frames;
        }

    CountedVoice voice{&m2m};
    ReaderState reader;
    arm_keep_alive(reader, monotonic_now_us());
    ReaderContext rctx = reader_context(motorola, audio, peer_a, master, kKey, link, from);
    rctx.hooks.voice = PacketHook::bind<CountedVoice::handle>(voice);

    MasterReaderState mstate;
    MasterReaderContext mctx;
    mctx.audio_sock = audio.fd();
    mctx.master_ip = master.addr().sin_addr.s_addr;
    mctx.link = &link;
    mctx.motorola_sock = motorola.fd();
    mctx.from = &from;
    mctx.bridge_id = kBridge;
    mctx.key = kKey;
    mctx.clock = FakeClock::clock();

    const RdacPackets pair{rdac225_template, rdac71_template};
    const RdacContext dctx = rdac_context(audio, master_rdac, link);

    // Another key used last on this thread: each reader's first trailer must
    // fill keyed states of its own, not find or clobber this thread's.
    Bytes other_key = kKeyBytes;
    other_key[0] ^= 1;
    Bytes scratch(40, 0);
    sign_packet(scratch.data(), 30, other_key.data());

    testing::internal::CaptureStdout();
    Collector collector({&master, &master_rdac, &peer_a, &peer_b, &trap_a, &trap_b});
    std::atomic<bool> running{true};
    std::atomic<std::size_t> handled{0};

    // As the thread body runs it: a turn, then poll() until a datagram or the turn's deadline.
    std::thread link_reader([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (voice.accepted < motorola_numbers.size() && std::chrono::steady_clock::now() < deadline) {
            const ReaderWake wake = link_reader_turn(reader, rctx, monotonic_now_us());
            pollfd p{motorola.fd(), POLLIN, 0};
            wait_until(std::span(&p, 1), std::min(wake.next_us, monotonic_now_us() + 5'000));
        }
    });
    std::thread master_reader([&] {
        master_reader_start(mstate, mctx);
        while (handled < master_in.size()) {
            const MasterTurn t = master_reader_turn(mstate, mctx);
            if (t == MasterTurn::failed) break;
            if (t == MasterTurn::datagram) ++handled;
        }
        flush_master_reader(mstate, mctx);
    });
    std::thread supervisor([&] {
        while (running) {
            supervisor_turn(link, audio.fd(), master.addr(), "127.0.0.1", kNow, -1);
            sleep_ms(1);
        }
    });
    std::thread rdac([&] {
        RdacState state;
        int64_t now_us = 0;  // a fake clock: a pause passes every other turn
        while (running) {
            now_us += 3'000'000;
            rdac_turn(pair, state, dctx, now_us);
            sleep_ms(1);
        }
    });
    std::thread repeater_side([&] {
        for (std::size_t i = 0; i < motorola_in.size(); ++i) {
            (i % 2 == 0 ? peer_a : peer_b).send_to(motorola, motorola_in[i]);
            if (i % 4 == 0) sleep_ms(1);
        }
    });
    std::thread master_side([&] {
        for (std::size_t i = 0; i < master_in.size(); ++i) {
            master.send_to(audio, master_in[i]);
            if (i % 4 == 0) sleep_ms(1);
        }
    });

    repeater_side.join();
    master_side.join();
    link_reader.join();
    master_reader.join();
    running = false;
    supervisor.join();
    rdac.join();
    const auto got = collector.finish();
    const std::string out = testing::internal::GetCapturedStdout();
    const auto& at_master = got[0];
    const auto& at_master_rdac = got[1];

    // Every datagram reached the reader it was meant for, and the reader's
    // verification accepted every voice packet while the master reader was signing.
    EXPECT_EQ(voice.accepted.load(), motorola_numbers.size());
    EXPECT_EQ(handled.load(), master_in.size());

    // Motorola to master: one frame per voice packet, in order, among the
    // logins and keep-alive "A"s on the same socket.
    std::vector<uint16_t> frame_numbers;
    std::size_t logins_and_keepalives = 0;
    for (const Bytes& d : at_master) {
        if (d == Bytes{MASTER_LOGIN}) {
            ++logins_and_keepalives;
        } else {
            ASSERT_EQ(d.size(), VOICE_FRAME_LEN);
            frame_numbers.push_back(static_cast<uint16_t>(get_le<2>(d.data() + FRAME_PACKET_NUMBER)));
        }
    }
    EXPECT_EQ(frame_numbers, motorola_numbers);
    EXPECT_EQ(count_of(out, " Zovu RX+ "), static_cast<std::size_t>(kMotorolaCalls));
    const std::size_t logins = count_of(out, "Sende Anmeldung an DMR Master  IP:127.0.0.1\n");
    EXPECT_GE(logins, 1u) << out;
    EXPECT_GE(logins_and_keepalives, logins);

    // Master to Motorola: every packet arrived whole at one of the two peers,
    // signed; none went to a mixed-up address.
    EXPECT_TRUE(got[4].empty());
    EXPECT_TRUE(got[5].empty());
    std::vector<uint32_t> stamps;
    for (int peer : {2, 3})
        for (const Bytes& d : got[peer]) {
            EXPECT_TRUE(trailer_ok(d)) << "peer " << peer << " length " << d.size();
            if (d[0] == OP_GROUP_VOICE) stamps.push_back(pkt_timestamp(d));
        }
    ASSERT_EQ(stamps.size(), master_frames);
    std::sort(stamps.begin(), stamps.end());
    for (std::size_t i = 0; i < stamps.size(); ++i)
        EXPECT_EQ(stamps[i], MOT_TIME_START + MOT_TIME_STEP * (i + 1)) << "packet " << i << " lost or repeated";
    EXPECT_EQ(count_of(out, " SENDE EIN "), static_cast<std::size_t>(kMasterCalls));
    EXPECT_EQ(count_of(out, " SENDE AUS "), static_cast<std::size_t>(kMasterCalls));

    // The identification pairs left the shared socket whole, one pair per line.
    const std::size_t pair_lines = count_of(out, "Local_Repeater_rdac ");
    EXPECT_GE(pair_lines, 1u);
    EXPECT_EQ(count_len(at_master_rdac, RDAC225_LEN), pair_lines);
    EXPECT_EQ(count_len(at_master_rdac, RDAC71_LEN), pair_lines);
    EXPECT_EQ(at_master_rdac.size(), 2 * pair_lines);
}

}  // namespace
}  // namespace corvane::test
