// SPDX-License-Identifier: GPL-2.0-or-later
#include "bridge/network_slot.hpp"

#include "core/sockets.hpp"
#include "motorola/signing.hpp"

namespace corvane {

int64_t send_out_packet(OutPacket& p, const SendContext& ctx) {
    sign_packet(p.bytes.data(), p.body_len, ctx.key);
    sockaddr_in to{};
    if (ctx.from != nullptr && ctx.from->load(to)) send_datagram(ctx.motorola_sock, to, p.bytes.data(), p.body_len + TRAILER_LEN);
    return ctx.clock.monotonic_us();
}

}  // namespace corvane
