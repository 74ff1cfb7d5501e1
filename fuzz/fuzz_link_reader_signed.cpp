// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: sequences of datagrams on the Motorola link that carry a
// valid trailer (the harness signs each body with the test key), so every
// dispatch branch is reached, and the voice converter and the position
// collector behind the reader's hooks see whole calls and data transmissions.
// Reader and converter state is kept across inputs, as in the daemon. Sends go
// nowhere (no sockets).
//
// Each record (fuzz_records.hpp) is one datagram body; its control byte
// (fuzz::link_control):
//   0x01  sent from the repeater's address (else from another peer)
//   0x02  left unsigned: it fails the trailer check
//   0x04  a keep-alive step follows the datagram
//   0x08  logged in at the master while it is handled
//   0x10  the supervisor has counted the repeater's liveness down to 0
//   0x20  a minute passes first (operator notices fall due again)
#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bridge/motorola_to_master.hpp"
#include "bridge/position_report.hpp"
#include "core/sockets.hpp"
#include "fuzz_records.hpp"
#include "motorola/control_packets.hpp"
#include "motorola/link_reader.hpp"
#include "motorola/signing.hpp"

namespace {

using namespace corvane;

int64_t fake_us = 1'000'000'000;

struct Harness {
    LinkState link;
    SharedAddress from;
    StatusBoard board;
    MotorolaToMasterSlots voice;
    uint8_t timeslots = TIMESLOTS_BOTH;
    PositionReports position;
    ReaderState state;
    ReaderContext ctx;
    sockaddr_in repeater = make_address("192.0.2.10", 50000);
    sockaddr_in other_peer = make_address("192.0.2.77", 50001);

    Harness() {
        std::freopen("/dev/null", "w", stdout);
        const uint8_t id[4] = {0, 0, 0, 2};
        sign_control_templates(id, fuzz::kFuzzKey);
        ctx.repeater = repeater;
        ctx.master_audio = make_address("198.51.100.1", 62006);
        ctx.key = fuzz::kFuzzKey;
        ctx.link = &link;
        ctx.from = &from;
        ctx.board = &board;  // so a talker alias's text is made and published
        ctx.hooks.voice = PacketHook::bind<motorola_voice_hook>(voice);
        position.timeslots = &timeslots;
        voice.timeslots = &timeslots;
        ctx.hooks.data = PacketHook::bind<position_data_hook>(position);
        arm_keep_alive(state, fake_us);
    }

    void datagram(const fuzz::Record& r) {
        using namespace fuzz::link_control;
        if (r.control & kMinutePasses) fake_us += 61'000'000;
        link.master_online = (r.control & kLoggedIn) ? 30 : 0;
        if (r.control & kRepeaterLost) link.motorola_repeater_online = 0;
        const std::size_t body = std::min<std::size_t>(r.bytes.size(), state.sendBuffer.size() - TRAILER_LEN);
        std::memcpy(state.sendBuffer.data(), r.bytes.data(), body);
        std::size_t n = body;
        if ((r.control & kUnsigned) == 0) {
            sign_packet(state.sendBuffer.data(), static_cast<unsigned>(body), fuzz::kFuzzKey);
            n += TRAILER_LEN;
        }
        const sockaddr_in& sender = (r.control & kFromRepeater) ? repeater : other_peer;
        link_reader_handle(state, ctx, sender, static_cast<int>(n), fake_us);
        if (r.control & kKeepAliveStep) {
            fake_us = std::max(fake_us, state.keepalive_due_us);
            link_reader_handle(state, ctx, sender, -1, fake_us);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness h;
    return fuzz::feed_records(h, data, size);
}
