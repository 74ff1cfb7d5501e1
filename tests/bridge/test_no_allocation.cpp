// SPDX-License-Identifier: GPL-2.0-or-later
// No heap allocation after start: a full-duplex call through both converters
// (Motorola to master through the reader's voice hook, master to Motorola
// through the master voice reader) with every operator new counted, and,
// outside the sanitizer builds, every malloc too.
#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "bridge/motorola_to_master.hpp"
#include "motorola/opcodes.hpp"
#include "support/talker_alias_model.hpp"
#include "support/voice_calls.hpp"
#include "test_master_reader_support.hpp"

#include "support/counting_allocator.hpp"

namespace {
// Only allocations made while a window is open are counted, on any thread.
// C code paths (stdio buffers, time zone data) allocate with malloc.
std::atomic<bool> counting{false};
}  // namespace

bool corvane::test::allocation_counted() { return counting.load(std::memory_order_relaxed); }

namespace corvane::test {
namespace {

class AllocationWindow {
public:
    AllocationWindow() {
        allocations = 0;
        counting = true;
    }
    long close() {
        counting = false;
        return allocations.load();
    }
    ~AllocationWindow() { counting = false; }
};

// Kept where the optimiser must assume it is read, so no allocation is elided.
void* volatile sink = nullptr;

TEST(AllocationWindow, CountsWhatIsAllocatedInside) {
    AllocationWindow w;
    auto* p = new std::vector<int>(100);
    sink = p;
    void* m = std::malloc(32);
    sink = m;
    const long n = w.close();
    std::free(m);
    delete p;
    EXPECT_EQ(n, CORVANE_COUNT_MALLOC ? 3 : 2);  // the vector, its elements, the malloc
}

class NoAllocation : public MasterReaderFixture {
protected:
    UdpSocket audio;       // the daemon's 62006 socket, sending
    UdpSocket master_rx;   // the master's 62006
    MotorolaToMasterSlots m2m;
    ReaderContext reader;

    void SetUp() override {
        MasterReaderFixture::SetUp();
        reader.audio_sock = audio.fd();
        reader.master_audio = master_rx.addr();
        reader.link = &link;
    }
    // Both directions at once, one packet each way every 60 ms.
    void full_duplex(const std::vector<Bytes>& from_repeater, const std::vector<VoiceFrame>& from_master) {
        for (std::size_t i = 0; i < from_repeater.size() || i < from_master.size(); ++i) {
            if (i < from_repeater.size()) motorola_voice_hook(m2m, from_repeater[i], reader);
            master_reader_timeout(state, ctx);
            if (i < from_master.size()) feed_paced(from_master[i]);
        }
    }
};

TEST_F(NoAllocation, AWholeCallBothWaysAllocatesNothingAfterTheFirst) {
    const auto warm_m = motorola_call({.first = 100, .vocoder_seed = 1});
    const auto warm_h = master_call({.first = 1, .seed = 1});
    const auto call_m = motorola_call({.first = 200, .vocoder_seed = 2});
    const auto call_h = master_call({.first = 30, .seed = 2});
    testing::internal::CaptureStdout();
    full_duplex(warm_m, warm_h);  // first use of stdout, the time zone, ...
    AllocationWindow window;
    full_duplex(call_m, call_h);
    const long allocated = window.close();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(allocated, 0);

    // The call did go through both converters.
    EXPECT_EQ(master_rx.drain(50).size(), warm_m.size() + call_m.size());
    EXPECT_EQ(sent().size(), warm_h.size() + call_h.size());
    EXPECT_EQ(count_of(out, " SENDE EIN "), 2u) << out;
    EXPECT_EQ(count_of(out, " Zovu RX+ "), 2u) << out;
}

// A call in the firmware's shape with a talker alias: the identity held, the
// alias assembled, coded into the embedded LC and put on the board.
TEST_F(NoAllocation, AFirmwareCallWithATalkerAliasAllocatesNothing) {
    StatusBoard board;
    reader.board = &board;
    const TaLcs alias = encode_talker_alias(2, ta_bytes("Zo\u00eb N0MJS"), 9);
    const std::vector<std::array<uint8_t, 9>> lcs(alias.begin(), alias.end());
    const auto warm = firmware_call({.first = 100, .alias = lcs});
    const auto call = firmware_call({.first = 300, .superframes = 10, .alias = lcs});
    testing::internal::CaptureStdout();
    for (const Bytes& p : warm) motorola_voice_hook(m2m, p, reader);
    AllocationWindow window;
    for (const Bytes& p : call) motorola_voice_hook(m2m, p, reader);
    const long allocated = window.close();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(allocated, 0);
    BoardSnapshot snap;
    board.snapshot(snap);
    ASSERT_EQ(snap.heard_count, 2u);
    EXPECT_STREQ(snap.heard[0].talker_alias.data(), "Zo\u00eb N0MJS");
}

// Through the playout clock over a bad path: frames overtaking (held and put
// back in order), one lost (a stand-in built), one later than its stand-in,
// and a flood faster than the clock's depth (dropped and counted).
TEST_F(NoAllocation, ThePlayoutClockOverABadPathAllocatesNothing) {
    ctx.jitter_buffer_ms = 500;
    master_reader_start(state, ctx);  // the slots take their clock as they are made
    StatusBoard board;
    ctx.board = &board;
    int flood = 1;
    FakeClock::sleeps.reserve(100000);  // the fake clock's own record, not the reader's
    auto bad_path = [&](const std::vector<VoiceFrame>& call) {
        const int64_t t0 = FakeClock::mono;
        auto hand = [&](std::size_t i, int64_t at, int renumber = -1) {
            FakeClock::mono = std::max(FakeClock::mono, t0 + at);
            master_reader_send_due(state, ctx);
            std::copy(call[i].begin(), call[i].end(), state.v2m_Buffer.begin());
            if (renumber >= 0) set_frame_packet_number(state.v2m_Buffer, static_cast<uint16_t>(renumber));
            master_reader_handle(state, ctx, master_addr, 72);
            master_reader_send_due(state, ctx);
        };
        for (std::size_t i = 0; i < call.size(); ++i) {
            if (i == 5) continue;                                   // lost
            if (i == 3) continue;                                   // comes after 4, within the grace
            hand(i, static_cast<int64_t>(i) * 60000 + (i == 4 ? -50000 : 0));
            if (i == 4) hand(3, 3 * 60000 + 15000);
            if (i == 9) hand(7, 9 * 60000 + 1000);                  // a repeat
        }
        // A flood of one call's frames far faster than 60 ms.
        for (int n = 0; n < 200 * flood; ++n)
            hand(1 + static_cast<std::size_t>(n) % 18, static_cast<int64_t>(call.size()) * 60000, 5000 + n);
        flush();
        FakeClock::mono += 3'000'000;
        master_reader_timeout(state, ctx);
    };
    const auto warm = master_call({.first = 1, .seed = 1});
    const auto call = master_call({.first = 300, .seed = 2});
    const auto after = master_call({.first = 600, .seed = 3});  // the next call after the flood, whole
    testing::internal::CaptureStdout();
    bad_path(warm);
    AllocationWindow window;
    bad_path(call);
    flood = 0;
    bad_path(after);
    const long allocated = window.close();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(allocated, 0);
    EXPECT_GE(state.slot(2).tally().concealed, 1u) << "the stand-in was built";
    EXPECT_GE(state.slot(2).tally().reordered, 1u);
    // Three calls, and the two floods after them: bursts without a header,
    // each opened with a header of its own.
    EXPECT_EQ(count_of(out, " SENDE EIN "), 5u) << out;
    EXPECT_GT(state.slots[1].overflows() + 0u, 0u) << "the flood was beyond the depth";
    sent();
}

// The same call moved to timeslot 1: the slot bit cleared, the frame's slot nibble 1.
std::vector<Bytes> on_timeslot1(std::vector<Bytes> call) {
    for (Bytes& p : call) p[MOT_SLOT] = static_cast<uint8_t>(p[MOT_SLOT] & ~MOT_SLOT_TS2);
    return call;
}
std::vector<VoiceFrame> on_timeslot1(std::vector<VoiceFrame> call) {
    for (VoiceFrame& f : call) f[FRAME_SLOT] = 0x11;
    return call;
}

TEST_F(NoAllocation, FourCallsAtOnceOnBothSlotsAllocateNothingAfterTheFirst) {
    uint8_t timeslots = TIMESLOTS_BOTH;
    m2m.timeslots = &timeslots;
    ctx.timeslots = TIMESLOTS_BOTH;
    // Both slots of each direction, one packet of each every 60 ms.
    auto four_calls = [&](const std::vector<Bytes>& m, const std::vector<Bytes>& m1, const std::vector<VoiceFrame>& h,
                          const std::vector<VoiceFrame>& h1) {
        for (std::size_t i = 0; i < m.size() || i < h.size(); ++i) {
            if (i < m.size()) {
                motorola_voice_hook(m2m, m[i], reader);
                motorola_voice_hook(m2m, m1[i], reader);
            }
            master_reader_timeout(state, ctx);
            if (i < h.size()) {
                FakeClock::mono += 60000;
                for (const VoiceFrame* f : {&h[i], &h1[i]}) {
                    std::copy(f->begin(), f->end(), state.v2m_Buffer.begin());
                    master_reader_handle(state, ctx, master_addr, 72);
                }
                flush();
            }
        }
    };
    const auto warm_m = motorola_call({.first = 100, .vocoder_seed = 1});
    const auto warm_h = master_call({.first = 1, .seed = 1});
    const auto call_m = motorola_call({.first = 200, .vocoder_seed = 2});
    const auto call_h = master_call({.first = 30, .seed = 2});
    const auto warm_m1 = on_timeslot1(warm_m);
    const auto warm_h1 = on_timeslot1(warm_h);
    const auto call_m1 = on_timeslot1(call_m);
    const auto call_h1 = on_timeslot1(call_h);
    testing::internal::CaptureStdout();
    four_calls(warm_m, warm_m1, warm_h, warm_h1);
    AllocationWindow window;
    four_calls(call_m, call_m1, call_h, call_h1);
    const long allocated = window.close();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(allocated, 0);
    EXPECT_EQ(master_rx.drain(100).size(), 2 * (warm_m.size() + call_m.size()));
    EXPECT_EQ(repeater.drain(100).size(), 2 * (warm_h.size() + call_h.size()));
    EXPECT_EQ(count_of(out, " SENDE EIN 2 TS1\n"), 1u) << out;
    EXPECT_EQ(count_of(out, " Zovu RX+ slot:1 "), 2u) << out;
}

}  // namespace
}  // namespace corvane::test
