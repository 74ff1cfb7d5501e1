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
#include "support/voice_calls.hpp"

#include "support/counting_allocator.hpp"

namespace {
// Counted on the voice thread alone: the server's threads allocate as they like.
thread_local bool counting = false;
}  // namespace

bool corvane::test::allocation_counted() { return counting; }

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
    // Through the volatile pointer, so that clang cannot elide the new and delete pair.
    p = new int(3);
    counting = false;
    delete static_cast<int*>(p);
    EXPECT_EQ(allocations.load(), 1);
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
        const auto m1 = motorola_call({.first = m_first, .timeslot1 = true}), m2 = motorola_call({.first = m_first});
        const auto h1 = master_call({.first = h_first, .seed = seed, .timeslot1 = true}),
                   h2 = master_call({.first = h_first, .seed = seed});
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
