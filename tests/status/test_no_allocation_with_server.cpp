// SPDX-License-Identifier: GPL-2.0-or-later
// No heap allocation on the voice paths with the status server on: a call
// each way on both slots through both converters, publishing to the board,
// while a client fetches /status.json and /metrics all the time and the
// calls in progress are read as the supervisor's status line reads them.
// Allocations are counted on the voice thread only: the server's own thread
// builds its answers on the heap, which is its business.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "bridge/motorola_to_master.hpp"
#include "bridge/test_master_reader_support.hpp"
#include "motorola/opcodes.hpp"
#include "status/http_client.hpp"
#include "status/status_server.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CORVANE_COUNT_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CORVANE_COUNT_MALLOC 0
#endif
#endif
#ifndef CORVANE_COUNT_MALLOC
#define CORVANE_COUNT_MALLOC 1
#endif
#if CORVANE_COUNT_MALLOC
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
}
#endif

namespace {
thread_local bool counting = false;
std::atomic<long> allocations{0};
void note() {
    if (counting) allocations.fetch_add(1, std::memory_order_relaxed);
}
void* raw_malloc(std::size_t n) {
#if CORVANE_COUNT_MALLOC
    return __libc_malloc(n);
#else
    return std::malloc(n);
#endif
}
void* allocate(std::size_t n) {
    note();
    if (void* p = raw_malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { try { return allocate(n); } catch (...) { return nullptr; } }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { try { return allocate(n); } catch (...) { return nullptr; } }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

#if CORVANE_COUNT_MALLOC
extern "C" {
void* malloc(std::size_t n) noexcept {
    note();
    return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size) noexcept {
    note();
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n) noexcept {
    note();
    return __libc_realloc(p, n);
}
}
#endif

namespace corvane::test {
namespace {

TEST(AllocationCount, CountsOnThisThreadOnly) {
    void* volatile p = nullptr;
    std::atomic<int> step{0};
    std::thread other([&] {
        while (step.load() == 0) std::this_thread::yield();
        std::free(std::malloc(16));
        step = 2;
    });
    counting = true;
    allocations = 0;
    p = std::malloc(16);
    std::free(p);
    step = 1;
    while (step.load() != 2) std::this_thread::yield();
    counting = false;
    other.join();
    EXPECT_EQ(allocations.load(), CORVANE_COUNT_MALLOC ? 1 : 0);
    counting = true;
    allocations = 0;
    auto* v = new int(3);
    counting = false;
    delete v;
    EXPECT_EQ(allocations.load(), 1);
}

std::vector<Bytes> motorola_call(uint16_t first, bool timeslot1) {
    auto packet = [&](Bytes p, uint16_t n) {
        p[MOT_OPCODE] = OP_GROUP_VOICE;
        put_be<3>(p.data() + MOT_SOURCE_ID, 2620123);
        put_be<3>(p.data() + MOT_DESTINATION_ID, 9);
        put_be<2>(p.data() + MOT_PACKET_NUMBER, n);
        if (timeslot1) p[MOT_SLOT] = static_cast<uint8_t>(p[MOT_SLOT] & ~MOT_SLOT_TS2);
        return p;
    };
    std::vector<Bytes> call;
    uint16_t n = first;
    Bytes header = packet(Bytes(Voice_zovu66.begin(), Voice_zovu66.end()), n++);
    header[MOT_PHASE] = MOT_PHASE_FIRST_HEADER;
    call.push_back(header);
    for (int i = 0; i < 18; ++i)
        call.push_back(packet(i % 6 == 0 ? Bytes(Voice_zovu_A.begin(), Voice_zovu_A.end())
                                         : Bytes(Voice_zovu_B.begin(), Voice_zovu_B.end()),
                              n++));
    call.push_back(packet(Bytes(Voice_zovu64.begin(), Voice_zovu64.end()), n));
    return call;
}

std::vector<VoiceFrame> master_call(uint16_t first, unsigned seed, bool timeslot1) {
    const CallIds ids;
    std::vector<VoiceFrame> call;
    uint16_t n = first;
    call.push_back(master_header(ids, n++));
    for (int i = 0; i < 18; ++i) call.push_back(master_burst(i % 6, ids, n++, vocoders(seed + i)));
    call.push_back(master_terminator(ids, n));
    if (timeslot1)
        for (VoiceFrame& f : call) f[FRAME_SLOT] = 0x11;
    return call;
}

class NoAllocationWithServer : public MasterReaderFixture {
protected:
    UdpSocket audio, master_rx;
    MotorolaToMasterSlots m2m;
    ReaderContext reader;
    StatusBoard board;
    StatusServer server;
    Config config;
    uint8_t timeslots = TIMESLOTS_BOTH;

    void SetUp() override {
        MasterReaderFixture::SetUp();
        reader.audio_sock = audio.fd();
        reader.master_audio = master_rx.addr();
        reader.link = &link;
        reader.board = &board;
        m2m.timeslots = &timeslots;
        ctx.timeslots = TIMESLOTS_BOTH;
        ctx.board = &board;
        config.Timeslots = TIMESLOTS_BOTH;
        ASSERT_TRUE(server.start("127.0.0.1", 0, StatusSources{&board, &link, &config}));
    }
    // Four calls at once, one packet of each every 60 ms, and the supervisor's read.
    void four_calls(uint16_t m_first, uint16_t h_first, unsigned seed) {
        const auto m1 = motorola_call(m_first, true), m2 = motorola_call(m_first, false);
        const auto h1 = master_call(h_first, seed, true), h2 = master_call(h_first, seed, false);
        CallsNow now;
        counting = true;
        for (std::size_t i = 0; i < m2.size(); ++i) {
            motorola_voice_hook(m2m, m1[i], reader);
            motorola_voice_hook(m2m, m2[i], reader);
            master_reader_timeout(state, ctx);
            FakeClock::mono += 60000;
            for (const VoiceFrame* f : {&h1[i], &h2[i]}) {
                std::copy(f->begin(), f->end(), state.v2m_Buffer.begin());
                master_reader_handle(state, ctx, master_addr, 72);
            }
            flush();
            board.calls_in_progress(now);
            board.end_silent_calls(CallDirection::repeater_to_network, monotonic_now_us());
        }
        counting = false;
    }
};

TEST_F(NoAllocationWithServer, FourCallsWhileAClientFetchesAllTheTime) {
    std::atomic<bool> stop{false};
    std::atomic<int> answers{0};
    std::thread client([&] {
        while (!stop.load())
            for (const char* path : {"/status.json", "/metrics"})
                if (http_get(server.port(), path).status == 200) ++answers;
    });
    testing::internal::CaptureStdout();
    four_calls(100, 1, 1);  // warm: first use of stdout, the time zone, ...
    allocations = 0;
    four_calls(200, 30, 2);
    const long allocated = allocations.load();
    // The client keeps fetching until it has seen the calls' frames.
    for (int i = 0; i < 200 && answers.load() < 20; ++i) usleep(10000);
    stop = true;
    client.join();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(allocated, 0);
    EXPECT_GE(answers.load(), 20);

    // The calls went through and are on the board.
    BoardSnapshot snap;
    board.snapshot(snap);
    EXPECT_EQ(snap.heard_count, 8u);
    for (std::size_t d = 0; d < CALL_DIRECTIONS; ++d)
        for (std::size_t s = 0; s < BOARD_SLOTS; ++s) EXPECT_EQ(snap.counters.frames[d][s], 40u) << d << s;
    EXPECT_EQ(master_rx.drain(200).size(), 80u);
    EXPECT_EQ(repeater.drain(200).size(), 80u);
}

}  // namespace
}  // namespace corvane::test
