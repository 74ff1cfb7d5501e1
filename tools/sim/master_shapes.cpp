// SPDX-License-Identifier: GPL-2.0-or-later
#include "master_shapes.hpp"

#include <cstdio>

#include "master/voice_frame.hpp"

namespace corvane::sim {

namespace {

// Frame type 2 with 4 in the upper nibble, as those repeaters send it.
constexpr uint8_t kVendorSyncType = 0x42;
constexpr uint8_t kWakeupBurstType = 0xDD;

}  // namespace

void build_shape_frame(std::span<uint8_t, MASTER_FRAME_LEN> out, const OutgoingCall& c, ShapeFrame kind,
                       uint16_t packet_number) {
    if (kind == ShapeFrame::stray_terminator) {
        build_master_frame(out, c, CallPosition{CallPart::terminator, 0}, packet_number);
        return;
    }
    build_master_frame(out, c, CallPosition{CallPart::sync, 0}, 0);
    const uint8_t burst_type = kind == ShapeFrame::wakeup ? kWakeupBurstType : BURST_TYPE_SYNC;
    out[FRAME_TYPE] = kVendorSyncType;
    out[FRAME_BURST_TYPE] = burst_type;
    out[FRAME_BURST_TYPE + 1] = burst_type;
}

void describe_shape_frame(const OutgoingCall& c, ShapeFrame kind, uint16_t packet_number, char* out,
                          std::size_t capacity) {
    const char* what = kind == ShapeFrame::wakeup ? "wake-up frame (42 DD DD)"
                       : kind == ShapeFrame::sync ? "in-call sync frame (42 EE EE)"
                                                  : "stray terminator frame";
    std::snprintf(out, capacity, "%s, packet %u, %s %u -> %u, ts%d", what, packet_number,
                  c.spec.private_call ? "private" : "group", c.spec.src, c.spec.dst, c.spec.ts);
}

void describe_shape(const NetworkShape& s, char* out, std::size_t capacity) {
    int n = 0;
    const auto room = [&] { return capacity > static_cast<std::size_t>(n) ? capacity - static_cast<std::size_t>(n) : 0; };
    out[0] = '\0';
    if (s.overtake_ms > 0) n += std::snprintf(out + n, room(), ", the first header %d ms after burst A", s.overtake_ms);
    if (s.stray_after > 0)
        n += std::snprintf(out + n, room(), ", a terminator %d behind burst %d %s", s.stray_behind, s.stray_after,
                           s.stray_queued ? "in the place after it, the rest 60 ms later" : "30 ms after it");
    if (s.wakeup) std::snprintf(out + n, room(), ", two wake-up frames first and a sync frame after each burst D");
}

}  // namespace corvane::sim
