// SPDX-License-Identifier: GPL-2.0-or-later
// The whole per-burst work of both voice threads, signing and verification
// included, to be read beside BM_OpenSslHmac/57 of the same run:
//  - BM_MotorolaToMasterConversion/CC: what the link reader does for one voice
//    burst packet: trailer check, then motorola_to_master() with colour code CC.
//  - BM_MasterToMotorolaConversion: master_reader_handle() over one master
//    burst frame: EMB and embedded LC, three vocoder decodes, packet build and
//    trailer; the pacing clock is fake (it never sleeps) and nothing is sent.
// bench/burst_ratio.py prints the ratios from a --benchmark_format=json run.
// The same two with the status board the daemon publishes to (the reader's
// voice hook, and the master reader with ctx.board set), against the same
// without it: BM_*Publishing/0 (no board) and /1 (board).
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <random>
#include <span>
#include <vector>

#include "bridge/master_reader.hpp"
#include "bridge/motorola_to_master.hpp"
#include "core/byte_order.hpp"
#include "dmr/AMBEplus2_33.hpp"
#include "dmr/embedded_lc.hpp"
#include "master/voice_frame.hpp"
#include "motorola/signing.hpp"
#include "motorola/voice_packet.hpp"
#include "bench_support.hpp"

namespace corvane {
namespace {

using namespace corvane::bench;

constexpr std::time_t kNow = 1700000000;

// ---- Motorola to master ------------------------------------------------------

// The first converted frame must carry the packet's vocoder frames, so the
// loop below measures a conversion that works.
bool motorola_conversion_works(const std::vector<MotorolaPacket>& pool) {
    MotorolaToMaster st;
    const auto& p = pool[0];
    if (!verify_packet(p.bytes.data(), p.len, kKey.data())) return false;
    if (motorola_to_master(st, std::span(p.bytes.data(), p.len), kNow) != VoiceStep::send) return false;
    std::array<uint8_t, 264> bits{};
    payload_to_burst_bits(st.sendhyt, bits);
    for (unsigned n = 0; n < 3; ++n) {
        std::array<uint8_t, 72> fec{};
        Vocoder49 out{};
        uint8_t err_a = 0, err_b = 0;
        get_vocoder_fec_frame(bits, n, fec);
        decodiere_AMBEplus2_33(fec.data(), &err_a, &err_b, AMBE_ORDER_PLAIN, out.data());
        if (err_a != 0 || err_b != 0 || out != p.voice[n]) return false;
    }
    return true;
}

// The colour code is the argument: /1 the templates' own, /5 one whose EMB is
// written over the templates' in bursts B..F, the cost of a code other than 1.
void BM_MotorolaToMasterConversion(benchmark::State& state) {
    init_Golay_23_12();
    const auto pool = motorola_pool();
    if (!motorola_conversion_works(pool)) {
        state.SkipWithError("Motorola burst did not convert");
        return;
    }
    const auto colour_code = static_cast<uint8_t>(state.range(0));
    StdoutCapture capture;
    MotorolaToMaster st;
    std::size_t i = 0;
    bool all_sent = true;
    for (auto _ : state) {
        const MotorolaPacket& p = pool[i];
        const bool ok = verify_packet(p.bytes.data(), p.len, kKey.data());
        const VoiceStep step = motorola_to_master(st, std::span(p.bytes.data(), p.len), kNow, 2, colour_code);
        all_sent &= ok && step == VoiceStep::send;
        benchmark::DoNotOptimize(st.sendhyt);
        i = (i + 1) % kPool;
    }
    if (!all_sent) state.SkipWithError("a burst failed its trailer or was not sent");
    if (capture.bytes() != 0) state.SkipWithError("the converter printed in the timed loop");
}
BENCHMARK(BM_MotorolaToMasterConversion)->Arg(1)->Arg(5);

// ---- master to Motorola ------------------------------------------------------

constexpr uint32_t kMasterIp = 0x7F000001;  // host order
constexpr uint32_t kCallSource = 2620001;
constexpr uint32_t kCallDestination = 262;

// The pacing clock gains 60 ms at every reading, so a send is always due and
// pace() never sleeps.
int64_t g_fake_monotonic_us = 0;
int64_t fake_monotonic_us() { return g_fake_monotonic_us += PACING_TARGET_US; }
void no_sleep(int64_t) {}

struct MasterFrame {
    VoiceFrame bytes{};
    std::array<Vocoder49, 3> voice{};
};

VoiceFrame master_frame(const VoiceFrame& templ) {
    VoiceFrame f = templ;
    set_frame_source_id(f, kCallSource);
    set_frame_destination_id(f, kCallDestination);
    return f;
}

// Clean burst frames A..F of one group call as a master sends them, each with
// new vocoder bits; B..E carry the call's embedded link control.
std::vector<MasterFrame> master_pool() {
    static constexpr uint8_t kControl[3] = {0, 0, 0};
    uint8_t dest[3], src[3];
    put_be<3>(dest, kCallDestination);
    put_be<3>(src, kCallSource);
    std::array<uint8_t, 128> lc{};
    encode_MultiBlockEmbeddedLC(kControl, dest, src, lc.data());

    std::mt19937 rng(4711);
    std::vector<MasterFrame> pool(kPool);
    for (std::size_t i = 0; i < kPool; ++i) {
        const std::size_t k = i % 6;
        auto& f = pool[i];
        f.bytes = master_frame(*voice_burst_templates[k]);
        std::array<uint8_t, 264> bits{};
        payload_to_burst_bits(f.bytes, bits);
        if (k >= 1 && k <= 4) put_embedded_bits(bits, std::span<const uint8_t, 32>(lc.data() + 32 * (k - 1), 32));
        for (unsigned n = 0; n < 3; ++n) {
            f.voice[n] = random_vocoder(rng);
            std::array<uint8_t, 72> fec{};
            codiere_AMBEplus2_33(fec.data(), AMBE_ORDER_PLAIN, f.voice[n].data());
            put_vocoder_fec_frame(bits, n, fec);
        }
        burst_bits_to_payload(bits, f.bytes);
    }
    return pool;
}

struct MasterReaderBench {
    MasterReaderState state;
    MasterReaderContext ctx;
    StatusBoard board;
    sockaddr_in sender{};
    uint16_t packet_number = 0;

    MasterReaderBench() {
        ctx.master_ip = htonl(kMasterIp);
        ctx.bridge_id = kBridgeId;
        ctx.key = kKey.data();
        ctx.clock.monotonic_us = fake_monotonic_us;
        ctx.clock.sleep_us = no_sleep;
        // No socket and no fromUser2: the packet is built and signed, not sent.
        sender.sin_family = AF_INET;
        sender.sin_addr.s_addr = htonl(kMasterIp);
        master_reader_start(state, ctx);
    }

    // The datagram as recvfrom leaves it, with the next packet number.
    void handle(const VoiceFrame& frame) {
        std::copy(frame.begin(), frame.end(), state.v2m_Buffer.begin());
        set_frame_packet_number(state.v2m_Buffer, ++packet_number);
        master_reader_handle(state, ctx, sender, static_cast<int>(VOICE_FRAME_LEN));
        master_reader_send_due(state, ctx);
    }
    // The packet signed last on timeslot 2 (it stays in the slot's out buffer).
    const std::array<uint8_t, VOICE_ZOVU_LEN>& last_signed() const { return state.slots[1].last_out().bytes; }
};

// A call is running (header, then a whole superframe so the embedded LC has been
// shown once), and a further burst A comes out signed with the frame's vocoder
// bits: from here on a clean burst prints nothing.
bool start_master_call(MasterReaderBench& b, const std::vector<MasterFrame>& pool) {
    b.handle(master_frame(start_hyt));
    for (std::size_t i = 0; i < 6; ++i) b.handle(pool[i].bytes);
    b.handle(pool[0].bytes);
    const auto& p = b.last_signed();
    const NetworkSlot& ts2 = b.state.slots[1];
    if (ts2.state() != CallState::playing || !ts2.converter().lc_logged || ts2.tally().corrected + ts2.tally().replaced != 0)
        return false;
    if (!verify_packet(p.data(), VOICE_BURST_A_LEN, kKey.data())) return false;
    for (unsigned n = 0; n < 3; ++n) {
        std::array<uint8_t, 50> slot{};
        get_mot_vocoder_slot(p, n, slot);
        if (!std::equal(pool[0].voice[n].begin(), pool[0].voice[n].end(), slot.begin()) || slot[49] != 0)
            return false;
    }
    return true;
}

void BM_MasterToMotorolaConversion(benchmark::State& state) {
    init_Golay_23_12();
    const auto pool = master_pool();
    StdoutCapture capture;
    MasterReaderBench b;
    if (!start_master_call(b, pool)) {
        state.SkipWithError("master burst did not convert");
        return;
    }
    const long printed_before = capture.bytes();
    const uint32_t mot_time_before = b.state.slots[1].converter().mot_time;
    std::size_t i = 1;  // burst B follows the A of the start
    for (auto _ : state) {
        b.handle(pool[i].bytes);
        benchmark::DoNotOptimize(b.state.slots);
        i = (i + 1) % kPool;
    }
    // Each accepted burst steps the Motorola timestamp once.
    if (b.state.slots[1].converter().mot_time - mot_time_before != MOT_TIME_STEP * static_cast<uint32_t>(state.iterations()))
        state.SkipWithError("a burst was dropped");
    if (capture.bytes() != printed_before) state.SkipWithError("the master reader printed in the timed loop");
}
BENCHMARK(BM_MasterToMotorolaConversion);

// ---- with and without the status board ----------------------------------------

void BM_MotorolaToMasterPublishing(benchmark::State& state) {
    init_Golay_23_12();
    const auto pool = motorola_pool();
    StdoutCapture capture;
    MotorolaToMasterSlots slots;
    StatusBoard board;
    ReaderContext ctx;  // no socket: the frame is built, the send does nothing
    if (state.range(0) == 1) ctx.board = &board;
    std::size_t i = 0;
    for (auto _ : state) {
        const MotorolaPacket& p = pool[i];
        const bool ok = verify_packet(p.bytes.data(), p.len, kKey.data());
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(motorola_voice_hook(slots, std::span(p.bytes.data(), p.len), ctx));
        i = (i + 1) % kPool;
    }
    BoardSnapshot snap;
    board.snapshot(snap);
    if (state.range(0) == 1 && snap.counters.frames[0][1] != static_cast<uint64_t>(state.iterations()))
        state.SkipWithError("the board did not count every burst");
}
BENCHMARK(BM_MotorolaToMasterPublishing)->Arg(0)->Arg(1);

// Two superframes as current firmware sends a call with a talker alias (/1:
// the second's burst E reports a TA LC, coded into the next superframe's
// embedded LC, its alias assembled; the header and block 1 in turn, so the
// board's text is written every other time) or the same without (/0), through
// the hook with the board.
void BM_MotorolaToMasterTalkerAlias(benchmark::State& state) {
    init_Golay_23_12();
    const bool alias = state.range(0) == 1;
    constexpr std::array<FullLc, 2> kAlias = {{{0x04, 0x00, 0x56, 'D', 'L', '1', 'A', 'B', 'C'},
                                                {0x05, 0x00, ' ', 'A', 'n', 'n', 'a', 0, 0}}};
    std::vector<std::vector<uint8_t>> packets;
    for (int n = 0; n < 12; ++n) {
        const auto& t = n % 6 == 0 ? std::span<const uint8_t>(Voice_zovu_A)
                      : n % 6 == 4 ? std::span<const uint8_t>(Voice_zovu_E)
                                   : std::span<const uint8_t>(Voice_zovu_B);
        std::vector<uint8_t> p(t.begin(), t.end());
        put_be<3>(p.data() + MOT_SOURCE_ID, 2620123);
        put_be<3>(p.data() + MOT_DESTINATION_ID, 9);
        if (n % 6 == 4) put_be<3>(p.data() + MOT_E_TRAILER_DESTINATION, 9), put_be<3>(p.data() + MOT_E_TRAILER_SOURCE, 2620123);
        packets.push_back(p);
    }
    StdoutCapture capture;
    MotorolaToMasterSlots slots;
    StatusBoard board;
    ReaderContext ctx;
    ctx.board = &board;
    // A call in progress, its identity from its header.
    std::vector<uint8_t> header(Voice_zovu66.begin(), Voice_zovu66.end());
    header[MOT_PHASE] = MOT_PHASE_FIRST_HEADER;
    put_be<3>(header.data() + MOT_SOURCE_ID, 2620123);
    put_be<3>(header.data() + MOT_DESTINATION_ID, 9);
    motorola_voice_hook(slots, header, ctx);
    uint16_t number = 1;
    std::size_t i = 0, turn = 0;
    for (auto _ : state) {
        std::vector<uint8_t>& p = packets[i];
        put_be<2>(p.data() + MOT_PACKET_NUMBER, number++);
        if (alias && i == 10) std::copy(kAlias[turn % 2].begin(), kAlias[turn % 2].end(), p.begin() + MOT_E_LC), ++turn;
        benchmark::DoNotOptimize(motorola_voice_hook(slots, p, ctx));
        i = (i + 1) % packets.size();
    }
    BoardSnapshot snap;
    board.snapshot(snap);
    if (state.iterations() > 12 && alias != (snap.calls[0][1].talker_alias[0] != '\0')) state.SkipWithError("the alias did not reach the board");
}
BENCHMARK(BM_MotorolaToMasterTalkerAlias)->Arg(0)->Arg(1);

void BM_MasterToMotorolaPublishing(benchmark::State& state) {
    init_Golay_23_12();
    const auto pool = master_pool();
    StdoutCapture capture;
    MasterReaderBench b;
    if (state.range(0) == 1) b.ctx.board = &b.board;
    if (!start_master_call(b, pool)) {
        state.SkipWithError("master burst did not convert");
        return;
    }
    std::size_t i = 1;
    for (auto _ : state) {
        b.handle(pool[i].bytes);
        benchmark::DoNotOptimize(b.state.slots);
        i = (i + 1) % kPool;
    }
    BoardSnapshot snap;
    b.board.snapshot(snap);
    if (state.range(0) == 1 && snap.counters.frames[1][1] < static_cast<uint64_t>(state.iterations()))
        state.SkipWithError("the board did not count every burst");
}
BENCHMARK(BM_MasterToMotorolaPublishing)->Arg(0)->Arg(1);

}  // namespace
}  // namespace corvane
