// SPDX-License-Identifier: GPL-2.0-or-later
#include "bridge/master_scheduler.hpp"

#include <cstdio>

#include "bridge/slot_tag.hpp"
#include "core/sockets.hpp"
#include "motorola/signing.hpp"

namespace corvane {

namespace {

// The head became ready at ready_us: it leaves at once, or 60 ms after the last
// send when less than 58 ms have passed since.
void head_ready(SlotSchedule& s, int64_t ready_us) {
    s.interval_us = ready_us - s.last_send_us;
    // Last send at 1000 ms: ready at 1057 is due at 1060, but ready at 1059 is due at 1059.
    s.due_us = s.interval_us < PACING_MIN_INTERVAL_US ? s.last_send_us + PACING_TARGET_US : ready_us;
}

}  // namespace

OutPacket* slot_packet_slot(SlotSchedule& s) {
    if (s.count == s.queue.size()) {
        ++s.overflows;
        return nullptr;
    }
    // Not counted until slot_packet_ready, so a packet given up halfway needs no undoing: the next
    // call returns the same entry.
    return &s.queue[(s.head + s.count) % s.queue.size()];
}

void slot_packet_ready(SlotSchedule& s, int64_t now_us) {
    if (s.count == s.queue.size()) return;
    // Behind other packets no due time is set yet; that waits until the packet becomes head.
    if (++s.count == 1) head_ready(s, now_us);
}

void send_due_packets(SlotSchedule& s, const SendContext& ctx, uint8_t slot, FrameStamp& stamp) {
    while (s.count > 0 && ctx.clock.monotonic_us() >= s.due_us) {
        OutPacket& p = s.queue[s.head];
        sign_packet(p.bytes.data(), p.body_len, ctx.key);
        // The sum is the time the head became ready, so this holds only for a delayed header.
        if (p.header && s.due_us > s.interval_us + s.last_send_us)
            std::printf("%s add delay: %ldus to pacnum: %d%s\n", stamp.get(), static_cast<long>(s.interval_us),
                        static_cast<int>(p.packet_number), slot_tag(slot));
        sockaddr_in to{};
        // Without an address the packet is still consumed and paced as if sent.
        if (ctx.from != nullptr && ctx.from->load(to))
            send_datagram(ctx.motorola_sock, to, p.bytes.data(), p.body_len + TRAILER_LEN);
        s.last_send_us = ctx.clock.monotonic_us();
        s.head = (s.head + 1) % s.queue.size();
        // Interval 0 here, so a backlog drains one packet per 60 ms.
        if (--s.count > 0) head_ready(s, s.last_send_us);
    }
}

}  // namespace corvane
