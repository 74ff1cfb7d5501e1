// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The master voice reader's sending side: each timeslot has a queue of built
// Motorola packets, each paced 60 ms after the last one sent on that slot
// (never less than 58 ms), signed and sent to fromUser2 when due. A slot's
// wait holds back only that slot: the thread waits in poll() until the earliest
// due time of all slots or the next datagram, whichever comes first.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "bridge/master_pacing.hpp"
#include "bridge/master_slot.hpp"
#include "core/shared_address.hpp"

namespace corvane {

inline constexpr std::size_t SLOT_QUEUE_LEN = 64;  // 3.8 s of speech
inline constexpr int64_t NOTHING_DUE = std::numeric_limits<int64_t>::max();

struct OutPacket {
    std::array<uint8_t, VOICE_ZOVU_LEN> bytes{};
    uint16_t body_len = 0;      // signed over these; the trailer follows
    bool header = false;        // a header logs the wait it had
    uint16_t packet_number = 0;  // for that line
};

struct SlotSchedule {
    std::array<OutPacket, SLOT_QUEUE_LEN> queue{};
    std::size_t head = 0;
    std::size_t count = 0;
    int64_t last_send_us = 0;  // monotonic, taken after the send
    int64_t due_us = NOTHING_DUE;  // of the head
    int64_t interval_us = 0;       // of the head: since the last send when it became ready
    unsigned overflows = 0;        // packets refused by a full queue
};

// Where packets go, and the clock that paces them.
struct SendContext {
    int motorola_sock = -1;  // Corvane_sock, send only
    SharedAddress* from = nullptr;  // fromUser2
    const uint8_t* key = nullptr;   // 20-byte network key
    MasterReaderClock clock;
};

// The free entry at the tail, to build a packet in; nullptr while the queue is full.
OutPacket* slot_packet_slot(SlotSchedule& s);
// Queues the packet built in the tail entry, ready at now_us.
void slot_packet_ready(SlotSchedule& s, int64_t now_us);

// When the head of the queue is due; NOTHING_DUE when empty.
inline int64_t slot_next_due(const SlotSchedule& s) { return s.count == 0 ? NOTHING_DUE : s.due_us; }

// Signs and sends every packet of the slot due at the clock's now; the next
// one's wait is measured from the end of each send. A held header prints the
// "add delay" line, stamped with `stamp`.
void send_due_packets(SlotSchedule& s, const SendContext& ctx, uint8_t slot, FrameStamp& stamp);

}  // namespace corvane
