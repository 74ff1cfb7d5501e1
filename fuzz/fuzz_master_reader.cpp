// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: sequences of datagrams on the master voice port, from the
// master's address or another, through the master voice reader: one-byte
// answers, voice frames of every kind, slot and burst type, their EMB,
// embedded link control and vocoder frames, on a fake clock that the pacing
// and the transmit timeout run on. State is kept across inputs, as in the
// daemon. Sends go nowhere (no sockets).
//
// Each record (fuzz_records.hpp) is one datagram; its control byte
// (fuzz::master_control):
//   0x01        sent from another address than the master's
//   0x0E (>>1)  how far the clock moves first: 0, 1 ms, 20 ms, 58 ms, 60 ms,
//               0.5 s, 2 s, 3.1 s (the last ends a call by timeout)
// Lengths above the 224-byte buffer stand for a reader given a wrong count.
#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bridge/master_reader.hpp"
#include "dmr/AMBEplus2_33.hpp"
#include "core/sockets.hpp"
#include "fuzz_records.hpp"

namespace {

using namespace corvane;

int64_t fake_us = 5'000'000;
int64_t monotonic_us() { return fake_us; }
std::time_t wall() { return 1'700'000'000 + fake_us / 1'000'000; }
// Pacing waits on the fake clock: time passes without sleeping.
void sleep_us(int64_t us) {
    if (us > 0) fake_us += us;
}

constexpr int64_t kSteps[8] = {0, 1'000, 20'000, 58'000, 60'000, 500'000, 2'000'000, 3'100'000};

struct Harness {
    LinkState link;
    SharedAddress from;
    StatusBoard board;
    MasterReaderState state;
    MasterReaderContext ctx;
    sockaddr_in master = make_address("198.51.100.1", 62006);
    sockaddr_in stranger = make_address("203.0.113.9", 62006);

    Harness() {
        std::freopen("/dev/null", "w", stdout);
        init_Golay_23_12();
        ctx.master_ip = master.sin_addr.s_addr;
        ctx.link = &link;
        ctx.from = &from;
        ctx.bridge_id = {0, 0, 0, 2};
        ctx.key = fuzz::kFuzzKey;
        ctx.timeslots = TIMESLOTS_BOTH;
        ctx.board = &board;  // so a talker alias's text is made and published
        ctx.clock.monotonic_us = monotonic_us;
        ctx.clock.wall = wall;
        ctx.clock.sleep_us = sleep_us;
        from.store(make_address("192.0.2.10", 50000));  // the repeater has been heard
        master_reader_start(state, ctx);
    }

    void datagram(const fuzz::Record& r) {
        fake_us += kSteps[fuzz::master_control::step(r.control)];
        master_reader_turn(state, ctx);  // the timeout check and the sends due; there is no socket to wait on
        const int n = static_cast<int>(r.bytes.size());
        const std::size_t copied = std::min(r.bytes.size(), state.v2m_Buffer.size());
        std::memcpy(state.v2m_Buffer.data(), r.bytes.data(), copied);
        master_reader_handle(state, ctx, (r.control & fuzz::master_control::kFromStranger) ? stranger : master, n);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness h;
    return fuzz::feed_records(h, data, size);
}
