// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: any datagram on the Motorola link, signed or not, through
// verification and dispatch. Sends go nowhere (no socket).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzz_records.hpp"
#include "motorola/control_packets.hpp"
#include "motorola/link_reader.hpp"
#include "motorola/signing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvane;
    using fuzz::kFuzzKey;
    static bool once = [] {
        std::freopen("/dev/null", "w", stdout);
        const uint8_t id[4] = {0, 0, 0, 2};
        sign_control_templates(id, kFuzzKey);
        return true;
    }();
    (void)once;
    if (size == 0) return 0;
    static LinkState link;
    static SharedAddress from;
    ReaderState state;
    ReaderContext ctx;
    ctx.key = kFuzzKey;
    ctx.link = &link;
    ctx.from = &from;
    // The first byte chooses whether the rest arrives with a valid trailer, so
    // dispatch is reached as well as rejection.
    const bool sign = data[0] & 1;
    size_t n = std::min(size - 1, state.sendBuffer.size());
    std::memcpy(state.sendBuffer.data(), data + 1, n);
    if (sign && n > TRAILER_LEN) sign_packet(state.sendBuffer.data(), static_cast<unsigned>(n - TRAILER_LEN), kFuzzKey);
    sockaddr_in sender{};
    sender.sin_family = AF_INET;
    arm_keep_alive(state, 0);
    link_reader_handle(state, ctx, sender, static_cast<int>(n), 0);
    return 0;
}
