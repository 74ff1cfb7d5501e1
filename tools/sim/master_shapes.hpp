// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The frames of the master's call shapes that are not part of the plain
// stream: the wake-up and in-call sync frames other repeaters send (frame type
// byte 0x42, packet number 0, no voice), and a stray terminator from earlier.
#include <cstddef>
#include <cstdint>
#include <span>

#include "master_voice.hpp"
#include "sim_call.hpp"

namespace corvane::sim {

enum class ShapeFrame { wakeup, sync, stray_terminator };

inline constexpr double STRAY_AFTER_BURST = 0.030;  // between two bursts, off the 60 ms grid
inline constexpr double SYNC_AFTER_D = 0.030;
inline constexpr int WAKEUP_FRAMES = 2;             // each in a 60 ms place of its own before the header

// The frame of that kind for call c; `packet_number` is the stray's (the others carry 0).
void build_shape_frame(std::span<uint8_t, MASTER_FRAME_LEN> out, const OutgoingCall& c, ShapeFrame kind,
                       uint16_t packet_number);
// "wake-up frame (42 DD DD), packet 0, group 2620123 -> 9, ts2" for its tx line.
void describe_shape_frame(const OutgoingCall& c, ShapeFrame kind, uint16_t packet_number, char* out,
                          std::size_t capacity);
// The shape's part of the call's set-up line ("" when it has none).
void describe_shape(const NetworkShape& s, char* out, std::size_t capacity);

}  // namespace corvane::sim
