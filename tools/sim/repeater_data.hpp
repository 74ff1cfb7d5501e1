// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Position reports as the simulated repeater passes them on: one data
// transmission is a data header and data blocks (opcode 0x84), each signed.
// The block after the header carries no text (a radio's addressing, which the
// daemon counts but does not keep); the text follows 16 bytes a block.
#include <cstddef>
#include <cstdint>
#include <span>

#include "sim_position.hpp"

namespace corvane::sim {

inline constexpr std::size_t DATA_TEXT_AT = 38;
inline constexpr std::size_t DATA_BODY = DATA_TEXT_AT + POSITION_BLOCK;
inline constexpr std::size_t DATA_PACKET_LEN = DATA_BODY + 10;  // and the trailer
inline constexpr uint8_t DATA_HEADER_KIND = 6;
inline constexpr uint8_t DATA_BLOCK_KIND = 8;
inline constexpr double DATA_INTERVAL = 0.040;
inline constexpr int MAX_REPORTS = 4;  // reports sent at the same time

// A report being sent: packet k is due at start + k * DATA_INTERVAL.
struct OutgoingReport {
    bool active = false;
    PositionSpec spec;
    uint8_t text[MAX_POSITION_TEXT + POSITION_BLOCK] = {};
    int blocks = 0;  // text blocks
    unsigned number = 0;
    double start = 0;
    int next = 0;
};

// Header, the block without text, the text blocks.
inline int report_packets(const OutgoingReport& r) { return 2 + r.blocks; }

OutgoingReport* start_report(OutgoingReport (&reports)[MAX_REPORTS], const PositionSpec& spec, double now,
                             unsigned number);

// Packet `index` (0 the header) of report r, signed with key; returns its length.
std::size_t build_data_packet(std::span<uint8_t, DATA_PACKET_LEN> out, const OutgoingReport& r, int index,
                              uint32_t peer_id, const uint8_t* key);

// Sends every packet due at `now` with send(report, index); returns when the
// next one is due (1e12 when none).
template <typename Send>
double send_due_reports(OutgoingReport (&reports)[MAX_REPORTS], double now, Send&& send) {
    double next_due = 1e12;
    for (OutgoingReport& r : reports) {
        if (!r.active) continue;
        while (r.next < report_packets(r) && r.start + r.next * DATA_INTERVAL <= now) send(r, r.next++);
        if (r.next >= report_packets(r)) r.active = false;
        else if (r.start + r.next * DATA_INTERVAL < next_due) next_due = r.start + r.next * DATA_INTERVAL;
    }
    return next_due;
}

// "data block, peer 1, 2620123 -> 9, ts2, text "..."" (either direction).
void describe_data(const uint8_t* p, std::size_t len, char* out, std::size_t capacity);

}  // namespace corvane::sim
