// SPDX-License-Identifier: GPL-2.0-or-later
// The Motorola link reader's turn over a real loopback socket, as the thread
// runs it after a wake-up: recvfrom, trailer check, dispatch, conversion.
//  - BM_LinkReaderAbsorbsWrongTrailers: batches of datagrams from the
//    repeater's own address whose trailers are wrong by one bit (keep-alive
//    and registration replies, three-peer lists, voice bursts): items/s is how
//    many such datagrams one core absorbs a second.
//  - BM_LinkReaderAcceptedKeepAliveReply, BM_LinkReaderAcceptedVoiceBurst: the
//    cost per accepted packet (time per item), the burst converted and sent to
//    the master's socket.
// The sends that fill the socket run with the timer paused; only the turn counts.
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <vector>

#include "bench_support.hpp"
#include "bridge/motorola_to_master.hpp"
#include "core/byte_order.hpp"
#include "core/sockets.hpp"
#include "dmr/AMBEplus2_33.hpp"
#include "motorola/link_reader.hpp"
#include "motorola/opcodes.hpp"

namespace corvane {
namespace {

using namespace corvane::bench;

constexpr int kBatch = 64;  // datagrams a wake-up finds queued; below READS_PER_TURN
constexpr int64_t kNowUs = 1'000'000;

using Datagram = std::vector<uint8_t>;

// A loopback UDP socket on an ephemeral port.
struct Udp {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr = make_address("127.0.0.1", 0);
    Udp() {
        bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        const int big = 4 << 20;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    }
    ~Udp() { close(fd); }
    Udp(const Udp&) = delete;
    Udp& operator=(const Udp&) = delete;
    void drain() const {
        std::array<uint8_t, 256> sink{};
        while (recv(fd, sink.data(), sink.size(), MSG_DONTWAIT) >= 0) {
        }
    }
};

Datagram signed_control(uint8_t opcode, std::size_t body_len) {
    Datagram d(body_len + TRAILER_LEN, 0);
    d[0] = opcode;
    put_be<4>(d.data() + 1, 0x00010203);
    if (opcode == OP_PEER_LIST_REPLY) d[6] = 33;  // three entries: the stop, were it accepted
    sign_packet(d.data(), static_cast<unsigned>(body_len), kKey.data());
    return d;
}

Datagram burst_datagram(const MotorolaPacket& p) { return Datagram(p.bytes.begin(), p.bytes.begin() + p.len); }

// The reader between the repeater's socket and the master's.
struct ReaderBench {
    Udp daemon, audio, repeater, master;
    LinkState link;
    SharedAddress from;
    MotorolaToMasterSlots converter;  // timeslot 2 alone, as without a Timeslots key
    ReaderState state;
    ReaderContext ctx;

    ReaderBench() {
        ctx.motorola_sock = daemon.fd;
        ctx.audio_sock = audio.fd;
        ctx.repeater = repeater.addr;
        ctx.master_audio = master.addr;
        ctx.key = kKey.data();
        ctx.link = &link;
        ctx.from = &from;
        ctx.hooks.voice = PacketHook::bind<motorola_voice_hook>(converter);
        arm_keep_alive(state, kNowUs);  // no keep-alive step within the run
    }
    void queue(const Datagram& d) const {
        sendto(repeater.fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&daemon.addr), sizeof daemon.addr);
    }
};

// Queues kBatch datagrams of `pool` per iteration and times one turn over them.
// False when a turn left a datagram behind or stopped the daemon.
bool run_batches(benchmark::State& st, ReaderBench& b, const std::vector<Datagram>& pool) {
    std::size_t next = 0;
    bool all_read = true;
    for (auto _ : st) {
        st.PauseTiming();
        b.master.drain();
        for (int i = 0; i < kBatch; ++i) {
            b.queue(pool[next]);
            next = (next + 1) % pool.size();
        }
        st.ResumeTiming();
        const ReaderWake w = link_reader_turn(b.state, b.ctx, kNowUs);
        all_read &= w.outcome == TurnOutcome::carry_on && w.next_us == b.state.keepalive_due_us;
    }
    st.SetItemsProcessed(st.iterations() * kBatch);
    st.counters["per_packet"] = benchmark::Counter(kBatch, benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
    return all_read;
}

void BM_LinkReaderAbsorbsWrongTrailers(benchmark::State& st) {
    const std::vector<MotorolaPacket> bursts = motorola_pool();
    std::vector<Datagram> pool;
    for (std::size_t i = 0; i < 1024; ++i) {
        Datagram d = i % 4 == 0   ? signed_control(OP_KEEP_ALIVE_REPLY, 14)
                     : i % 4 == 1 ? signed_control(OP_REGISTRATION_REQUEST + 1, 16)
                     : i % 4 == 2 ? signed_control(OP_PEER_LIST_REPLY, 7 + 33)
                                  : burst_datagram(bursts[i]);
        const std::size_t bit = i % 80;  // one of the trailer's 80 bits
        d[d.size() - TRAILER_LEN + bit / 8] ^= static_cast<uint8_t>(0x80u >> (bit % 8));
        pool.push_back(std::move(d));
    }
    StdoutCapture capture;  // the once-a-minute notice about failed checks
    ReaderBench b;
    if (!run_batches(st, b, pool)) st.SkipWithError("a turn left datagrams behind");
    sockaddr_in a{};
    if (b.from.load(a) || b.link.motorola_repeater_online != 0) st.SkipWithError("a wrong trailer was accepted");
}
BENCHMARK(BM_LinkReaderAbsorbsWrongTrailers);

void BM_LinkReaderAcceptedKeepAliveReply(benchmark::State& st) {
    const std::vector<Datagram> pool(1, signed_control(OP_KEEP_ALIVE_REPLY, 14));
    ReaderBench b;
    if (!run_batches(st, b, pool)) st.SkipWithError("a turn left datagrams behind");
    if (b.link.motorola_repeater_online != REPEATER_ALIVE_SECONDS) st.SkipWithError("the replies were not accepted");
}
BENCHMARK(BM_LinkReaderAcceptedKeepAliveReply);

void BM_LinkReaderAcceptedVoiceBurst(benchmark::State& st) {
    init_Golay_23_12();
    std::vector<Datagram> pool;
    for (const MotorolaPacket& p : motorola_pool()) pool.push_back(burst_datagram(p));
    StdoutCapture capture;
    ReaderBench b;
    if (!run_batches(st, b, pool)) st.SkipWithError("a turn left datagrams behind");
    // Every burst was converted on its slot: the last one queued is the slot's last number.
    const MotorolaToMaster& ts2 = b.converter.per_slot[1];
    const std::size_t queued = static_cast<std::size_t>(st.iterations()) * kBatch;
    const uint16_t last_queued =
        static_cast<uint16_t>(get_be<2>(pool[(queued + pool.size() - 1) % pool.size()].data() + MOT_PACKET_NUMBER));
    if (!ts2.has_last_packet_number || ts2.last_packet_number != last_queued)
        st.SkipWithError("the bursts were not converted on their timeslot");
    std::array<uint8_t, 128> frame{};
    b.master.drain();
    b.queue(pool[queued % pool.size()]);
    link_reader_turn(b.state, b.ctx, kNowUs);
    if (recv(b.master.fd, frame.data(), frame.size(), MSG_DONTWAIT) != 72) st.SkipWithError("no frame reached the master");
}
BENCHMARK(BM_LinkReaderAcceptedVoiceBurst);

}  // namespace
}  // namespace corvane
